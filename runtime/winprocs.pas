{ Windows routines the generated units call: icon loading has nothing to load on Linux. }
unit WinProcs;
{$mode delphi}
interface
uses WinTypes;
var
  hInstance: HINST = 0;
function LoadIcon(AInstance: HINST; const AName: ansistring): HICON;
implementation
function LoadIcon(AInstance: HINST; const AName: ansistring): HICON;
begin
  Result := 0;
end;
end.
