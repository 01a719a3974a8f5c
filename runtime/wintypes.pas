{ Windows type names the generated units name in their uses clauses; on Linux only the few
  handle types the run-time needs. }
unit WinTypes;
{$mode delphi}
interface
type
  HICON = PtrUInt;
  HINST = PtrUInt;
  BOOL = LongBool;
implementation
end.
