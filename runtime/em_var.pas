{ Phase variables (parameters, inputs, outputs, states) and links.
  A variable's value object is V (so generated text reads x.V.V); an input joined by a link
  knows its source and Transfer copies the source's value. emParam.Redefine collects the actual
  parameters of the instance about to be created; the device takes them when its construction
  begins, and its parameters of those names are created with the given values. }
{$OPTIMIZATION ON}
unit em_var;
{$mode delphi}
interface
uses SysUtils, Classes, Types, Variants, em_glob, em_basic, em_value;

type
  emPhaseVar = class(emElement)
  public
    V: emValue;
    Side: integer;
    Disp: double;
    Pnm: TPoint;
    isIndependent: boolean;
    { Parameters of a signal. }
    _P: variant;
    { The variable this one receives its value from over a link. }
    _Src: emPhaseVar;
    { Run-time bookkeeping of the simulator. }
    _Tag: integer;
    { Phase variables come from a pool of their own (TInstancePool): the variables of the
      instances lie one after the other in the order they were made, rather than among their
      names and lists, so that an evaluation over the instances reads them as one stream. }
    class function NewInstance: TObject; override;
    procedure FreeInstance; override;
    constructor Create(const AName: ansistring; AValue: emValue; const AComment: ansistring;
                       AOwner: emElement); virtual;
    destructor Destroy; override;
    procedure Transfer;
    { Elements of a vector or matrix value; an index is taken whole (one past 32 bits is named
      as it is). }
    function VElem(I: int64): variant;
    function MElem(I, J: int64): variant;
    procedure SetVElem(I: int64; const X: variant);
    procedure SetMElem(I, J: int64; const X: variant);
  end;

  emParam = class(emPhaseVar)
  public
    constructor Create(const AName: ansistring; AValue: emValue; const AComment: ansistring;
                       AOwner: emElement); override;
    class procedure Redefine(const AName: ansistring; AValue: emValue);
    class procedure ResetRedefined;
  end;

  emInput = class(emPhaseVar);
  emOutput = class(emPhaseVar);
  emState = class(emPhaseVar);

  emLink = class
  public
    Src, Dst: emPhaseVar;
    { A link of signals carries the signal's parameters too. }
    IsSignal: boolean;
    Points: TPoints;
    constructor Create(ASrc, ADst: emPhaseVar);
    procedure SetPoints(const APoints: array of TPoint);
    procedure Transfer;
    { Links come from a pool of their own (TInstancePool). }
    class function NewInstance: TObject; override;
    procedure FreeInstance; override;
  end;

{ The redefinitions collected since the last device began its construction (nil when none);
  the caller owns the list. }
function TakeRedefinitions: emRedefinitions;

implementation

uses qx_pdf;

var
  Pending: emRedefinitions = nil;
  PhaseVarPool: TInstancePool;
  LinkPool: TInstancePool;

class function emLink.NewInstance: TObject;
begin
  Result := LinkPool.NewInstance(Self);
end;

procedure emLink.FreeInstance;
begin
  LinkPool.FreeInstance(Self);
end;

class function emPhaseVar.NewInstance: TObject;
begin
  Result := PhaseVarPool.NewInstance(Self);
end;

procedure emPhaseVar.FreeInstance;
begin
  PhaseVarPool.FreeInstance(Self);
end;

function TakeRedefinitions: emRedefinitions;
begin
  Result := Pending;
  Pending := nil;
end;

{ The constructors of variables and links go without the frame that would free a half-made
  object: they fail only where a parameter's given value does not convert, and the run then
  ends. }
{$implicitexceptions off}
constructor emPhaseVar.Create(const AName: ansistring; AValue: emValue; const AComment: ansistring;
                              AOwner: emElement);
begin
  { No inherited Create: emElement and TObject have no constructor that does anything, and
    calling TObject's empty one costs an exception frame for each of the many objects of a model. }
  _Id := AName;
  _Comm := AComment;
  _Dev := AOwner;
  V := AValue;
  isIndependent := true;
end;
{$implicitexceptions on}

destructor emPhaseVar.Destroy;
begin
  V.Free;
  inherited Destroy;
end;

procedure emPhaseVar.Transfer;
begin
  if _Src <> nil then
  begin
    if (V._Slot <> nil) and (_Src.V._Slot <> nil) then
      PQWord(V._Slot)^ := PQWord(_Src.V._Slot)^
    else if (V._Slot = nil) and (_Src.V._Slot = nil) then
      V._V := _Src.V._V
    else
      V.V := _Src.V.V;
    if V is emSignal then
    begin
      _P := _Src._P;
      emSignal(V).Serial := emSignal(_Src.V).Serial;
    end;
  end;
end;

function emPhaseVar.VElem(I: int64): variant;
begin
  if V._Slot = nil then Result := VectElem(V._V, I) else Result := VectElem(V.V, I);
end;

function emPhaseVar.MElem(I, J: int64): variant;
begin
  if V._Slot = nil then Result := MatrElem(V._V, I, J) else Result := MatrElem(V.V, I, J);
end;

procedure emPhaseVar.SetVElem(I: int64; const X: variant);
begin
  SetVectElem(V._V, I, X);
  V.ChangeValueNtf;
end;

procedure emPhaseVar.SetMElem(I, J: int64; const X: variant);
begin
  SetMatrElem(V._V, I, J, X);
  V.ChangeValueNtf;
end;

{ Value takes the value given at place K of the owner's actual parameters: a routine of its
  own, so that the constructor of every parameter makes no variant. }
procedure TakeGivenValue(Value: emValue; Given: emRedefinitions; K: integer);
var
  From: emValue;
begin
  From := emValue(Given.Value(K));
  { A real given to a real: its bits, an empty real's included, as the variant would carry them. }
  if (Value.ClassType = emDouble) and (From.ClassType = emDouble) then
    Value._Slot^ := From._Slot^
  else
    Value.V := From.V;
end;

{$implicitexceptions off}
constructor emParam.Create(const AName: ansistring; AValue: emValue; const AComment: ansistring;
                           AOwner: emElement);
var
  K: integer;
begin
  if (AOwner <> nil) and (AOwner._Redef <> nil) then
  begin
    K := AOwner._Redef.IndexOf(AName);
    if K >= 0 then TakeGivenValue(AValue, AOwner._Redef, K);
  end;
  inherited Create(AName, AValue, AComment, AOwner);
end;
{$implicitexceptions on}

class procedure emParam.Redefine(const AName: ansistring; AValue: emValue);
begin
  if Pending = nil then Pending := emRedefinitions.Create;
  Pending.Put(AName, AValue);
end;

class procedure emParam.ResetRedefined;
begin
  TakeRedefinitions.Free;
end;

{$implicitexceptions off}
constructor emLink.Create(ASrc, ADst: emPhaseVar);
begin
  { No inherited Create: TObject's is empty (see emPhaseVar.Create). A real (a value with a
    slot) is never a signal. }
  Src := ASrc;
  Dst := ADst;
  if ADst <> nil then
    ADst._Src := ASrc;
  IsSignal := (ASrc <> nil) and (ASrc.V <> nil) and (ASrc.V._Slot = nil) and
              (ASrc.V is emSignal);
end;
{$implicitexceptions on}

procedure emLink.SetPoints(const APoints: array of TPoint);
begin
  SetPointsOf(Points, APoints);
end;

{ Both ends have the same type (the compiler refuses a link between different ones). }
procedure emLink.Transfer;
begin
  { Reals, the common case, move as doubles (an empty real as its mark). }
  if (Src.V._Slot <> nil) and (Dst.V._Slot <> nil) then
    PQWord(Dst.V._Slot)^ := PQWord(Src.V._Slot)^
  else if (Src.V._Slot = nil) and (Dst.V._Slot = nil) then
    Dst.V._V := Src.V._V
  else
    Dst.V.V := Src.V.V;
  if IsSignal then
  begin
    Dst._P := Src._P;
    emSignal(Dst.V).Serial := emSignal(Src.V).Serial;
  end;
end;

end.
