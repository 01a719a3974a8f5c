{ The simulator's errors: failing the run at an element, refusing a setting, and the texts that
  name where an evaluation was when it failed; the floating-point modes of the model and of the
  numerical library. }
{$OPTIMIZATION ON}
unit em_simerr;
{$mode delphi}
interface

uses SysUtils, Math,
     em_glob, em_basic, em_value, em_var, em_behav, qx_pdf,
     em_simstate;

type
  { A setting the model cannot use: it is refused before the model starts. }
  emSettingError = class(Exception)
  public
    Where: ansistring;
  end;

procedure Fail(const Element, Msg: ansistring; T: double);
procedure FailSetting(const Where, Msg: ansistring);
function ElementText(V: emPhaseVar; Row, Col: integer; IsVector: boolean): ansistring;
procedure ClearCurrent;
function FormulaVariable(CF: emCFunction; I: integer): ansistring;
function DeviceClassText(D: emElement): ansistring;
function WrittenIn(CF: emCFunction; const Text: ansistring): ansistring;
function EquationWhere: ansistring;
function DescribeCurrent: ansistring;
function CurrentWhere: ansistring;
procedure ModelFPUOn;
procedure ModelFPUOff;
function LibraryFPUEnter: TFPUExceptionMask;
procedure LibraryFPULeave(const Mask: TFPUExceptionMask);

implementation

procedure Fail(const Element, Msg: ansistring; T: double);
begin
  raise emRunError.CreateAt(Element, T, Msg);
end;

procedure FailSetting(const Where, Msg: ansistring);
var
  E: emSettingError;
begin
  E := emSettingError.Create(Msg);
  E.Where := Where;
  raise E;
end;

{ The text of a variable's element: "x[2]" for a vector, "x[2,1]" for a matrix. }
function ElementText(V: emPhaseVar; Row, Col: integer; IsVector: boolean): ansistring;
begin
  Result := V.Path;
  if Row <= 0 then exit;
  if IsVector then
    Result := Result + '[' + IntToStr(Row) + ']'
  else
    Result := Result + '[' + IntToStr(Row) + ',' + IntToStr(Col) + ']';
end;

{ Leaves the labelled part of an evaluation: a later failure is not put on its element. }
procedure ClearCurrent;
begin
  CurEq := nil;
  CurWhat := '';
  CurObj := nil;
  CurVar := nil;
  CurRow := 0;
end;

{ The variable a continuous behaviour's formula numbered I gives a value to: its left part. }
function FormulaVariable(CF: emCFunction; I: integer): ansistring;
var
  Text: ansistring;
  P: integer;
begin
  Text := CF.FormulaToStr(I);
  P := Pos('=', Text);
  if P > 0 then Text := Copy(Text, 1, P - 1);
  Result := Trim(Text);
  if CF._Dev <> nil then Result := CF._Dev.Path + '.' + Result;
end;

{ The class of a device as the model names it (the generated class without its number). }
function DeviceClassText(D: emElement): ansistring;
var
  P: integer;
begin
  if D = nil then exit('');
  Result := D.ClassName;
  P := Length(Result);
  while (P > 1) and (Result[P] in ['0'..'9']) do Dec(P);
  if (P > 1) and (P < Length(Result)) and (Result[P] = '_') then Result := Copy(Result, 1, P - 1);
end;

{ Where a formula or equation of continuous behaviour CF is written: ' (in "<text>",
  behaviour <name> of class <class>)'. }
function WrittenIn(CF: emCFunction; const Text: ansistring): ansistring;
begin
  Result := ' (in "' + Text + '", behaviour ' + CF._Id;
  if CF._Dev <> nil then Result := Result + ' of class ' + DeviceClassText(CF._Dev);
  Result := Result + ')';
end;

{ The text of the equation being computed (CurEq) and where it is written; '' when unknown. }
function EquationWhere: ansistring;
var
  K, I: integer;
  CF: emCFunction;
begin
  Result := '';
  if CurEq = nil then exit;
  for K := 0 to ActiveCFs.Count - 1 do
  begin
    CF := emCFunction(ActiveCFs[K]);
    I := CF._DEL.IndexOf(CurEq);
    if I >= 0 then exit(WrittenIn(CF, CF.DiffEquToStr(I)));
    I := CF._AEL.IndexOf(CurEq);
    if I >= 0 then exit(WrittenIn(CF, CF.AlgEquToStr(I)));
  end;
end;

function DescribeCurrent: ansistring;
begin
  { Inside a continuous behaviour's formulas: the variable of the formula being computed. }
  if (CurVar = nil) and (CurObj is emCFunction) and (emCFunction(CurObj)._Fi >= 0) then
    exit(FormulaVariable(emCFunction(CurObj), emCFunction(CurObj)._Fi));
  Result := CurWhat;
  if CurVar <> nil then
    Result := Result + ' ' + ElementText(CurVar, CurRow, CurCol, CurVar.V is emVector)
  else if CurObj <> nil then
    Result := Result + ' ' + CurObj.Path;
end;

{ The formula or equation being computed as written, with its behaviour and class, for the end
  of a message; '' outside them. }
function CurrentWhere: ansistring;
var
  CF: emCFunction;
begin
  if (CurVar = nil) and (CurObj is emCFunction) and (emCFunction(CurObj)._Fi >= 0) then
  begin
    CF := emCFunction(CurObj);
    exit(WrittenIn(CF, CF.FormulaToStr(CF._Fi)));
  end;
  Result := EquationWhere;
end;

procedure ModelFPUOn;
begin
  ClearExceptions(false);
  SetExceptionMask(ModelFPU);
end;

procedure ModelFPUOff;
begin
  SetExceptionMask(AllFPU);
end;

{ The library's floating-point mode (every exception masked) for work that runs no model code;
  the mode before, for LibraryFPULeave. Already in it (inside the integrator's output routine),
  nothing is switched. }
function LibraryFPUEnter: TFPUExceptionMask;
begin
  Result := GetExceptionMask;
  if Result <> AllFPU then SetExceptionMask(AllFPU);
end;

procedure LibraryFPULeave(const Mask: TFPUExceptionMask);
begin
  if Mask = AllFPU then exit;
  ClearExceptions(false);
  SetExceptionMask(Mask);
end;

end.
