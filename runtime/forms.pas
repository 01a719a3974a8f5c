{ The application object of a model program. The model has no window: Run hands control to the
  main form's Execute, which simulates and ends the process with its exit code. }
unit Forms;
{$mode delphi}
interface
uses Classes;
type
  TForm = class(TComponent)
  public
    constructor Create(AOwner: TComponent); override;
    function Execute: integer; virtual;
  end;
  TFormClass = class of TForm;

  TApplication = class(TComponent)
  private
    FMainForm: TForm;
  public
    procedure Initialize;
    procedure CreateForm(InstanceClass: TComponentClass; var Reference);
    procedure Run;
    property MainForm: TForm read FMainForm;
  end;

var
  Application: TApplication;

implementation

constructor TForm.Create(AOwner: TComponent);
begin
  inherited Create(AOwner);
end;

function TForm.Execute: integer;
begin
  Result := 0;
end;

procedure TApplication.Initialize;
begin
end;

procedure TApplication.CreateForm(InstanceClass: TComponentClass; var Reference);
var
  C: TComponent;
begin
  C := InstanceClass.Create(Self);
  TComponent(Reference) := C;
  if (FMainForm = nil) and (C is TForm) then
    FMainForm := TForm(C);
end;

procedure TApplication.Run;
var
  Code: integer;
begin
  Code := 0;
  if FMainForm <> nil then
    Code := FMainForm.Execute;
  Halt(Code);
end;

initialization
  Application := TApplication.Create(nil);
end.
