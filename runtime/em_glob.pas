{ Globals of an executable model: the model title, the model time, the exception classes and
  the error routines the generated constructors call. }
unit em_glob;
{$mode delphi}
interface
uses SysUtils;

type
  { Raised by generated routines: "function <name>: <cause>" wraps any other exception once. }
  emFunError = class(Exception);

  { A failure of the run itself; Element names the model element, Time the model time. }
  emRunError = class(Exception)
  public
    Element: ansistring;
    Time: double;
    constructor CreateAt(const AElement: ansistring; ATime: double; const AMsg: ansistring);
  end;

var
  ModTitle: ansistring = '';
  { The model time of the value being computed. }
  ModelTime: double = 0.0;

procedure VarInitializationError(const Msg: ansistring);
procedure LocStrInitError(const Msg: ansistring);
{ A constant whose value failed to compute, Msg the cause. ConstantFailed keeps the first such
  failure of the project's constants (computed before the run can report anything) for
  CheckConstants; ConstantError raises it: "constant <Name>: <Msg>". }
procedure ConstantFailed(const Name, Msg: ansistring);
procedure ConstantError(const Name, Msg: ansistring);
{ Raises the failure ConstantFailed kept, if any. }
procedure CheckConstants;
{ Raises E's message followed by ' (parameter <Param> of instance <Inst>)': an actual parameter
  of a local instance whose value failed to compute. }
procedure ParameterError(E: Exception; const Param, Inst: ansistring);

{ Called on entry to every generated routine: once the stack is nearly used up (a routine that
  calls itself without end), raises "Stack overflow" while room is left to report it, where the
  system would otherwise end the model without a word. }
procedure CheckStack;

{ I as an integer variable of a generated routine holds it: a value outside the 32-bit range (the
  sum of two large integers, a product) is a range error, where the assignment would wrap it
  around. }
function FitInteger(I: int64): integer; overload;
{ The same of a value an integer power or a variant form gives: a real that is no whole number
  does not fit either. }
function FitInteger(X: double): integer; overload;
function FitInteger(const V: variant): integer; overload;
{ The same for a smallint (the language's short) and a byte variable: the range error names the
  type and its range. }
function FitSmallint(I: int64): smallint; overload;
function FitSmallint(X: double): smallint; overload;
function FitSmallint(const V: variant): smallint; overload;
function FitByte(I: int64): byte; overload;
function FitByte(X: double): byte; overload;
function FitByte(const V: variant): byte; overload;

{ TIME of the expression language: the model time (units that name this one after SysUtils
  see it in place of the time of day). }
function Time: double;
{ LOCALTIME: the local clock, in seconds since midnight. }
function LocalTime: double;

{ The shortest text of a real that reads back as the same double: "." as separator, positional
  from 1e-5 up to 1e17, otherwise a mantissa and "e" and the exponent ("2.5e-7"). }
function FloatText(X: double): ansistring;

implementation

uses SysConst, Variants, Math;

constructor emRunError.CreateAt(const AElement: ansistring; ATime: double; const AMsg: ansistring);
begin
  inherited Create(AMsg);
  Element := AElement;
  Time := ATime;
end;

procedure VarInitializationError(const Msg: ansistring);
begin
  raise emRunError.CreateAt('', ModelTime, 'Variable initialization error: ' + Msg);
end;

var
  { The first failure of a project constant; empty when none failed. }
  ConstantFailure: ansistring = '';

procedure ConstantFailed(const Name, Msg: ansistring);
begin
  if ConstantFailure = '' then ConstantFailure := 'constant ' + Name + ': ' + Msg;
end;

procedure ConstantError(const Name, Msg: ansistring);
begin
  raise emRunError.CreateAt('', ModelTime, 'constant ' + Name + ': ' + Msg);
end;

procedure CheckConstants;
begin
  if ConstantFailure <> '' then raise emRunError.CreateAt('', 0.0, ConstantFailure);
end;

procedure LocStrInitError(const Msg: ansistring);
begin
  raise emRunError.CreateAt('', ModelTime, 'Local structure initialization error: ' + Msg);
end;

var
  { The lowest stack address at which a generated routine may start; 0 until the unit starts. }
  StackFloor: PtrUInt = 0;

procedure CheckStack;
begin
  if PtrUInt(Sptr) < StackFloor then
    raise EStackOverflow.Create('Stack overflow: the calls nest too deep');
end;

{ The floor: the stack's length below the start-up frame, less a margin of an eighth (at most
  1 MB, at least 64 KB) for the error's own work and the library calls of the last routine.
  A model library runs on its host's threads, whose stacks are not known here: no floor. }
procedure SetStackFloor;
var
  Top, Margin: PtrUInt;
begin
  if IsLibrary then exit;
  Top := PtrUInt(Sptr);
  Margin := StackLength div 8;
  if Margin > 1 shl 20 then Margin := 1 shl 20;
  if Margin < 1 shl 16 then Margin := 1 shl 16;
  if StackLength > Margin + (1 shl 16) then
    StackFloor := Top - (StackLength - Margin)
  else
    StackFloor := 0;
end;

const
  { The type words of the range errors. }
  IntegerText = 'an integer';
  SmallintText = 'a short (-32768 .. 32767)';
  ByteText = 'a byte (0 .. 255)';

{ I when it lies in Lo..Hi, else a range error: I does not fit TypeText. }
function FitRange(I, Lo, Hi: int64; const TypeText: ansistring): int64;
begin
  if (I < Lo) or (I > Hi) then
    raise ERangeError.Create(SRangeError + ': ' + IntToStr(I) + ' does not fit ' + TypeText);
  Result := I;
end;

{ The same of a real: one that is no whole number does not fit either. }
function FitRealRange(X: double; Lo, Hi: int64; const TypeText: ansistring): int64;
begin
  if IsNan(X) or IsInfinite(X) or (Frac(X) <> 0) or (X < Lo) or (X > Hi) then
    raise ERangeError.Create(SRangeError + ': ' + FloatText(X) + ' does not fit ' + TypeText);
  Result := Trunc(X);
end;

{ The same of a variant: whole-number forms as integers, any other as a real. }
function FitVariantRange(const V: variant; Lo, Hi: int64; const TypeText: ansistring): int64;
begin
  case VarType(V) of
    varByte, varShortInt, varSmallint, varWord, varInteger, varLongWord, varInt64, varQWord:
      Result := FitRange(int64(V), Lo, Hi, TypeText);
  else
    Result := FitRealRange(double(V), Lo, Hi, TypeText);
  end;
end;

function FitInteger(I: int64): integer;
begin
  Result := integer(FitRange(I, Low(integer), High(integer), IntegerText));
end;

function FitInteger(X: double): integer;
begin
  Result := integer(FitRealRange(X, Low(integer), High(integer), IntegerText));
end;

function FitInteger(const V: variant): integer;
begin
  Result := integer(FitVariantRange(V, Low(integer), High(integer), IntegerText));
end;

function FitSmallint(I: int64): smallint;
begin
  Result := smallint(FitRange(I, Low(smallint), High(smallint), SmallintText));
end;

function FitSmallint(X: double): smallint;
begin
  Result := smallint(FitRealRange(X, Low(smallint), High(smallint), SmallintText));
end;

function FitSmallint(const V: variant): smallint;
begin
  Result := smallint(FitVariantRange(V, Low(smallint), High(smallint), SmallintText));
end;

function FitByte(I: int64): byte;
begin
  Result := byte(FitRange(I, Low(byte), High(byte), ByteText));
end;

function FitByte(X: double): byte;
begin
  Result := byte(FitRealRange(X, Low(byte), High(byte), ByteText));
end;

function FitByte(const V: variant): byte;
begin
  Result := byte(FitVariantRange(V, Low(byte), High(byte), ByteText));
end;

procedure ParameterError(E: Exception; const Param, Inst: ansistring);
begin
  raise Exception.Create(E.Message + ' (parameter ' + Param + ' of instance ' + Inst + ')');
end;

function Time: double;
begin
  Result := ModelTime;
end;

function LocalTime: double;
begin
  Result := Frac(SysUtils.Now) * 86400.0;
end;

var
  Fmt: TFormatSettings;

function FloatText(X: double): ansistring;
var
  P, E, K, Code: integer;
  S, Digits: ansistring;
  Y: double;
  Neg: boolean;
begin
  if X <> X then exit('nan');
  if X = 0 then
    { The zero keeps its sign: -0.0 reads back as itself. }
    if PQWord(@X)^ shr 63 <> 0 then exit('-0') else exit('0');
  if Abs(X) > 1.7976931348623157e308 then
    if X > 0 then exit('inf') else exit('-inf');
  { The digits rounded to 15, else 16, else 17 places: the first that reads back is the
    shortest once its trailing zeros are dropped (17 always reads back). }
  for P := 15 to 17 do
  begin
    S := FloatToStrF(X, ffExponent, P, 1, Fmt);
    Val(S, Y, Code);
    if (Code = 0) and (Y = X) then break;
  end;
  { S is "[-]d.dddE[+-]nnn". }
  Neg := S[1] = '-';
  if Neg then Delete(S, 1, 1);
  K := Pos('E', S);
  if K = 0 then
  begin
    K := Length(S) + 1;
    E := 0;
  end
  else
    E := StrToInt(Copy(S, K + 1, Length(S)));
  Digits := Copy(S, 1, 1) + Copy(S, 3, K - 3);
  while (Length(Digits) > 1) and (Digits[Length(Digits)] = '0') do
    SetLength(Digits, Length(Digits) - 1);
  if (E >= -5) and (E < 17) then
  begin
    if E < 0 then
      Result := '0.' + StringOfChar('0', -E - 1) + Digits
    else if Length(Digits) <= E + 1 then
      Result := Digits + StringOfChar('0', E + 1 - Length(Digits))
    else
      Result := Copy(Digits, 1, E + 1) + '.' + Copy(Digits, E + 2, Length(Digits));
  end
  else
  begin
    Result := Digits[1];
    if Length(Digits) > 1 then Result := Result + '.' + Copy(Digits, 2, Length(Digits));
    Result := Result + 'e' + IntToStr(E);
  end;
  if Neg then Result := '-' + Result;
end;

initialization
  SetStackFloor;
  Fmt := DefaultFormatSettings;
  Fmt.DecimalSeparator := '.';
  Fmt.ThousandSeparator := #0;
end.
