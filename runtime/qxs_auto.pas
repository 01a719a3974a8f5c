{ The automation side of a model program built with the project option "IQXSAuto". A program
  asked on its command line to register as an automation server ("/R+") or to unregister ("/R-",
  also with "-" and a small "r") is told on stderr that this platform has no registration of
  automation servers; it then ends with exit code 1 without running the model. Otherwise the
  model runs as any other. }
unit qxs_auto;
{$mode delphi}
interface

{ True when the command line asked for registration; the program then ends at once. }
function ModelRegistry: boolean;

implementation

uses SysUtils;

function ModelRegistry: boolean;
var
  K: integer;
  A: ansistring;
begin
  Result := false;
  for K := 1 to ParamCount do
  begin
    A := ParamStr(K);
    if (Length(A) = 3) and (A[1] in ['-', '/']) and (UpCase(A[2]) = 'R') and
       (A[3] in ['+', '-']) then
    begin
      WriteLn(StdErr, 'model: ', A, ': registration as an automation server is not available on ',
              'this platform; the model runs from its command line and from the workbench');
      ExitCode := 1;
      exit(true);
    end;
  end;
end;

end.
