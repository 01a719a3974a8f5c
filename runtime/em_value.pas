{ Value objects of phase variables. V is the value (a variant; vectors and matrices are variant
  arrays counted from 1, a vector being n x 1); _V is its storage, written directly by element
  assignments, which then call ChangeValueNtf. A value without initial value starts at the zero
  of its type. }
unit em_value;
{$mode delphi}
interface
uses SysUtils, Variants, em_varop, em_basic;

type
  emValue = class
  public
    _V: variant;
    { Value objects come from a pool of their own (TInstancePool): the values an evaluation
      reads and writes lie close together. }
    class function NewInstance: TObject; override;
    procedure FreeInstance; override;
    constructor Create(const AV: variant); virtual;
    procedure SetV(const AV: variant); virtual;
    procedure ChangeValueNtf; virtual;
    function Clone: emValue; virtual;
    property V: variant read _V write SetV;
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
    constructor Create(const AV: variant); override;
    procedure SetV(const AV: variant); override;
  end;

  emInteger = class(emValue)
  public
    constructor Create(const AV: variant); override;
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

implementation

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

class function emValue.NewInstance: TObject;
begin
  Result := ValuePool.NewInstance(Self);
end;

procedure emValue.FreeInstance;
begin
  ValuePool.FreeInstance(Self);
end;

constructor emValue.Create(const AV: variant);
begin
  inherited Create;
  SetV(AV);
end;

procedure emValue.SetV(const AV: variant);
begin
  _V := AV;
end;

procedure emValue.ChangeValueNtf;
begin
end;

function emValue.Clone: emValue;
begin
  Result := emValueClass(ClassType).Create(_V);
end;

class function emDouble.NewInstance: TObject;
begin
  Result := RealPool.NewInstance(Self);
end;

procedure emDouble.FreeInstance;
begin
  RealPool.FreeInstance(Self);
end;

constructor emDouble.Create(const AV: variant);
begin
  inherited Create(AV);
  if VarIsEmpty(_V) then _V := 0.0;
end;

procedure emDouble.SetV(const AV: variant);
begin
  if VarIsEmpty(AV) or (TVarData(AV).vType = varDouble) then
    _V := AV
  else
    _V := double(AV);
end;

constructor emInteger.Create(const AV: variant);
begin
  inherited Create(AV);
  if VarIsEmpty(_V) then _V := 0;
end;

procedure emInteger.SetV(const AV: variant);
begin
  if VarIsEmpty(AV) then _V := AV else _V := integer(AV);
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

constructor emString.Create(const AV: variant);
begin
  inherited Create(AV);
  if VarIsEmpty(_V) then _V := '';
end;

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
