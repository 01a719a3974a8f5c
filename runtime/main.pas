{ The main form of a model program. The model runs without a window: Execute simulates the
  test bench and gives the exit code. }
unit main;
{$mode delphi}
interface
uses Classes, Forms;

type
  TwMain = class(TForm)
  public
    function Execute: integer; override;
  end;

var
  wMain: TwMain;

implementation

uses em_sim;

function TwMain.Execute: integer;
begin
  Result := RunModel;
end;

end.
