{ Value objects of phase variables. V is the value (a variant; vectors and matrices are variant
  arrays counted from 1, a vector being n x 1). A real keeps its value in a slot of a flat array
  of doubles (_Slot); every other value keeps it in _V, written directly by element assignments,
  which then call ChangeValueNtf. A value without initial value starts at the zero of its type. }
{$OPTIMIZATION ON}
unit em_value;
{$mode delphi}
interface
uses SysUtils, Variants, em_varop, em_basic;

type
  emValue = class
  public
    { The value of anything but a real (a real's _V stays empty). }
    _V: variant;
    { A real's value: its slot among the reals' doubles (nil for every other value). }
    _Slot: PDouble;
    { Value objects come from a pool of their own (TInstancePool): the values an evaluation
      reads and writes lie close together. }
    class function NewInstance: TObject; override;
    procedure FreeInstance; override;
    constructor Create(const AV: variant); virtual;
    procedure SetV(const AV: variant); virtual;
    procedure ChangeValueNtf; virtual;
    function Clone: emValue; virtual;
    function GetV: variant;
    property V: variant read GetV write SetV;
  end;
  emValueClass = class of emValue;

  emDouble = class(emValue)
  public
    { Reals come from a pool of their own, apart from the values of other types (texts of the
      charts' nodes, signals, arrays): the reals of an instance, which an evaluation reads and
      writes, lie one after the other, and the instances' blocks of them follow each other in
      the order they were made. }
    class function NewInstance: TObject; override;
    procedure FreeInstance; override;
    constructor Create(const AV: variant); overload; override;
    { The same from a number, without a variant on the way (the initial values the generated
      classes write as numbers). }
    constructor Create(X: double); reintroduce; overload;
    procedure SetV(const AV: variant); override;
  end;

  emInteger = class(emValue)
  public
    constructor Create(const AV: variant); override;
    procedure SetV(const AV: variant); override;
  end;

  { A byte and a short (smallint) variable: a value outside the type's range is a range error
    naming the type, as an assignment to a routine's variable of that type is. }
  emByte = class(emInteger)
  public
    procedure SetV(const AV: variant); override;
  end;

  emShort = class(emInteger)
  public
    procedure SetV(const AV: variant); override;
  end;

  emBoolean = class(emValue)
  public
    constructor Create(const AV: variant); override;
    procedure SetV(const AV: variant); override;
  end;

  emString = class(emValue)
  public
    constructor Create(const AV: variant); override;
  end;

  emVector = class(emValue);
  emMatrix = class(emValue);

  emEnumTypeDef = class
  public
    Literals: array of ansistring;
    constructor Create(const ALiterals: array of ansistring);
  end;

  emEnum = class(emValue)
  public
    TypeDef: emEnumTypeDef;
    constructor Create(ATypeDef: emEnumTypeDef; ALiteral: integer); reintroduce; overload;
    constructor Create(const AV: variant); overload; override;
    function Clone: emValue; override;
  end;

  { A signal: V is true during the instant it was sent; the variable's _P holds its
    parameters. Serial counts the sendings (a link copies it), so that a transition takes each
    sending once. }
  emSignal = class(emValue)
  public
    Serial: integer;
    constructor Create(const A: array of const); reintroduce; overload;
    constructor Create(const AV: variant); overload; override;
    procedure SetV(const AV: variant); override;
  end;

{ The real a variant holds, for the right parts that the generator writes in double arithmetic:
  a real as it is, anything else by the variant's conversion. }
function _Real(const V: variant): double; inline;
function _RealOther(const V: variant): double;

{ The reals' slots. The reals made one after the other take slots one after the other, in
  blocks of RealBlockSize doubles, so that the reals of an instance (and those of the instances
  made after it) lie side by side in memory; a slot given back is taken again by the next real
  made. A block holds 8 KB, taken from the memory that evaluations stream through (HotGetMem),
  so that the blocks of a large model follow each other in a few large pages. A real that
  holds no value (it was given an empty variant) holds EmptyRealBits, a NaN that nothing computes:
  every read turns it into what an empty variant gives (an empty value, or 0 as a double), and
  only a copy from one real to another moves it as it is. }
const
  RealBlockSize = 1024;
  EmptyRealBits = QWord($7FF8E3E7E3E7E3E7);

{ The slot of V's value, nil when V is not a real. }
function RealSlotOf(V: emValue): PDouble; inline;
{ The slot of V's value, for a right part that reads a real variable through it; V must be a
  real. }
function _RealSlot(V: emValue): PDouble;
{ The real a slot holds (an empty one reads as 0, as the variant's conversion gives). }
function _Rd(P: PDouble): double; inline;
{ The slot holds a value (it is not empty). }
function SlotHoldsReal(P: PDouble): boolean; inline;

implementation

uses Math, SysConst;

function _Real(const V: variant): double;
begin
  if TVarData(V).vType = varDouble then
    Result := TVarData(V).vDouble
  else
    Result := _RealOther(V);
end;

function _RealOther(const V: variant): double;
begin
  Result := V;
end;

var
  ValuePool: TInstancePool;
  RealPool: TInstancePool;
  { The reals' slots: the rest of the newest block from NextSlot to StopSlot, and the slots given
    back, each holding the next in its first word. }
  NextSlot, StopSlot: PDouble;
  FreeSlot: Pointer = nil;

function TakeRealSlot: PDouble;
begin
  if FreeSlot <> nil then
  begin
    Result := FreeSlot;
    FreeSlot := PPointer(FreeSlot)^;
    exit;
  end;
  if NextSlot = StopSlot then
  begin
    NextSlot := HotGetMem(RealBlockSize * SizeOf(double));
    StopSlot := NextSlot + RealBlockSize;
  end;
  Result := NextSlot;
  Inc(NextSlot);
end;

procedure GiveRealSlot(P: PDouble);
begin
  PPointer(P)^ := FreeSlot;
  FreeSlot := P;
end;

function RealSlotOf(V: emValue): PDouble;
begin
  Result := V._Slot;
end;

function _RealSlot(V: emValue): PDouble;
begin
  if (V = nil) or (V._Slot = nil) then
    raise Exception.Create('a right part reads a value that is not a real as a real');
  Result := V._Slot;
end;

function _Rd(P: PDouble): double;
begin
  if PQWord(P)^ <> EmptyRealBits then Result := P^ else Result := 0;
end;

function SlotHoldsReal(P: PDouble): boolean;
begin
  Result := PQWord(P)^ <> EmptyRealBits;
end;

function emValue.GetV: variant;
begin
  if _Slot = nil then
    Result := _V
  else if PQWord(_Slot)^ = EmptyRealBits then
    Result := Unassigned
  else if TVarData(Result).vType in [varEmpty, varNull, varSmallInt, varInteger, varSingle,
                                     varDouble, varCurrency, varDate, varBoolean, varShortInt,
                                     varByte, varWord, varLongWord, varInt64, varQWord] then
  begin
    { The result held nothing to release: it becomes the real without the variant's manager. }
    TVarData(Result).vType := varDouble;
    TVarData(Result).vDouble := _Slot^;
  end
  else
    Result := _Slot^;
end;

class function emValue.NewInstance: TObject;
begin
  Result := ValuePool.NewInstance(Self);
end;

procedure emValue.FreeInstance;
begin
  ValuePool.FreeInstance(Self);
end;

{ The constructors of values go without the frame that would free a half-made value: a value
  fails only where its initial value does not convert, and the run then ends (with the
  variable's initialization error). }
{$implicitexceptions off}
constructor emValue.Create(const AV: variant);
begin
  { No inherited Create: the ancestors down to TObject have no constructor of their own, and
    calling TObject's empty one costs an exception frame for each of the many objects of a model. }
  SetV(AV);
end;
{$implicitexceptions on}

procedure emValue.SetV(const AV: variant);
begin
  _V := AV;
end;

procedure emValue.ChangeValueNtf;
begin
end;

function emValue.Clone: emValue;
begin
  Result := emValueClass(ClassType).Create(GetV);
end;

class function emDouble.NewInstance: TObject;
begin
  Result := RealPool.NewInstance(Self);
end;

procedure emDouble.FreeInstance;
begin
  if _Slot <> nil then GiveRealSlot(_Slot);
  RealPool.FreeInstance(Self);
end;

{$implicitexceptions off}
constructor emDouble.Create(const AV: variant);
begin
  _Slot := TakeRealSlot;
  PQWord(_Slot)^ := EmptyRealBits;
  inherited Create(AV);
  if PQWord(_Slot)^ = EmptyRealBits then _Slot^ := 0.0;
end;

constructor emDouble.Create(X: double);
begin
  _Slot := TakeRealSlot;
  _Slot^ := X;
end;
{$implicitexceptions on}

procedure emDouble.SetV(const AV: variant);
begin
  if TVarData(AV).vType = varDouble then
    _Slot^ := TVarData(AV).vDouble
  else if VarIsEmpty(AV) then
    PQWord(_Slot)^ := EmptyRealBits
  else
    _Slot^ := double(AV);
end;

constructor emInteger.Create(const AV: variant);
begin
  inherited Create(AV);
  if VarIsEmpty(_V) then _V := 0;
end;

{ AV as an integer variable holds it: a whole number rounded as the variant conversion rounds a
  real, but a value outside the 32-bit range (the sum of two large integers, a power) is a range
  error, where the conversion would wrap it around. }
function IntegerOf(const AV: variant): integer;
var
  I: int64;
  X: double;
begin
  case TVarData(AV).vType of
    varInt64, varQWord, varLongWord:
      begin
        I := AV;
        if (I < Low(integer)) or (I > High(integer)) then
          raise ERangeError.Create(SRangeError + ': ' + VarToStr(AV) +
                                   ' does not fit an integer');
        Result := integer(I);
      end;
    varDouble, varSingle, varCurrency:
      begin
        X := AV;
        if IsNan(X) or (X <= -2147483648.5) or (X >= 2147483647.5) then
          raise ERangeError.Create(SRangeError + ': ' + FloatToStr(X) +
                                   ' does not fit an integer');
        Result := integer(AV);
      end;
  else
    Result := integer(AV);
  end;
end;

procedure emInteger.SetV(const AV: variant);
begin
  if VarIsEmpty(AV) then _V := AV else _V := IntegerOf(AV);
end;

{ AV as a variable of the range Lo..Hi (TypeText its words in the message) holds it: rounded as
  IntegerOf rounds a real, a value outside the range a range error. }
function NarrowOf(const AV: variant; Lo, Hi: integer; const TypeText: ansistring): integer;
var
  I: int64;
  X: double;
begin
  case TVarData(AV).vType of
    varDouble, varSingle, varCurrency:
      begin
        X := AV;
        if IsNan(X) or (X <= Lo - 0.5) or (X >= Hi + 0.5) then
          raise ERangeError.Create(SRangeError + ': ' + FloatToStr(X) + ' does not fit ' +
                                   TypeText);
        I := integer(AV);
      end;
    varInt64, varQWord, varLongWord:
      I := AV;
  else
    I := integer(AV);
  end;
  if (I < Lo) or (I > Hi) then
    raise ERangeError.Create(SRangeError + ': ' + IntToStr(I) + ' does not fit ' + TypeText);
  Result := integer(I);
end;

procedure emByte.SetV(const AV: variant);
begin
  if VarIsEmpty(AV) then _V := AV else _V := NarrowOf(AV, 0, 255, 'a byte (0 .. 255)');
end;

procedure emShort.SetV(const AV: variant);
begin
  if VarIsEmpty(AV) then
    _V := AV
  else
    _V := NarrowOf(AV, -32768, 32767, 'a short (-32768 .. 32767)');
end;

constructor emBoolean.Create(const AV: variant);
begin
  inherited Create(AV);
  if VarIsEmpty(_V) then _V := false;
end;

procedure emBoolean.SetV(const AV: variant);
begin
  if VarIsEmpty(AV) then _V := AV else _V := boolean(AV);
end;

{$implicitexceptions off}
constructor emString.Create(const AV: variant);
begin
  inherited Create(AV);
  if VarIsEmpty(_V) then _V := '';
end;
{$implicitexceptions on}

constructor emEnumTypeDef.Create(const ALiterals: array of ansistring);
var
  K: integer;
begin
  inherited Create;
  SetLength(Literals, Length(ALiterals));
  for K := 0 to High(ALiterals) do
    Literals[K] := ALiterals[K];
end;

constructor emEnum.Create(ATypeDef: emEnumTypeDef; ALiteral: integer);
begin
  inherited Create(ALiteral);
  TypeDef := ATypeDef;
end;

constructor emEnum.Create(const AV: variant);
begin
  inherited Create(AV);
  if VarIsEmpty(_V) then _V := 0;
end;

function emEnum.Clone: emValue;
begin
  Result := emEnum.Create(TypeDef, integer(_V));
end;

constructor emSignal.Create(const A: array of const);
begin
  inherited Create(false);
end;

constructor emSignal.Create(const AV: variant);
begin
  inherited Create(AV);
  if VarIsEmpty(_V) then _V := false;
  Serial := 0;
end;

procedure emSignal.SetV(const AV: variant);
begin
  _V := AV;
  if not VarIsEmpty(AV) and boolean(AV) then
    Inc(Serial);
end;

end.
