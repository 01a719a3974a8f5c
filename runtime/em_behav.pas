{ Behaviours of devices: behaviour charts (nodes, transitions) and continuous behaviours
  (differential equations, algebraic equations, formulas).
  A node's do-behaviour (LBclass) is created on the first entry into the node and kept; it is
  active while the node is the current node of an active chart. }
{$OPTIMIZATION ON}
unit em_behav;
{$mode delphi}
interface
uses SysUtils, Classes, Types, Variants, em_glob, em_basic, em_value, em_var, em_interval;

{ Whether a relation of comparison Op (see TCrossing) holds when its left side minus its right
  side is G. }
function RelationHolds(Op: integer; G: double): boolean; inline;
{ The slot of the real of phase variable V; nil when it holds none. }
function SlotOfVar(V: emPhaseVar): PDouble; inline;
{ The side of a relation of comparison Op whose difference is G, as its transition's conditions
  see it: whether it holds (0 or 1), and for a place where a formula changes form the sign
  (-1, 0, 1). }
function RelationSide(Op: integer; G: double): integer; inline;

type
  emBChartNode = class;

  emBehaviour = class(emElement)
  public
    { The node whose do-behaviour this is (nil for a main chart). }
    _Node: emBChartNode;
    constructor Create(D: emElement; G: emBChartNode); virtual;
    { A new behaviour of this class, created through a class reference (a node's do-behaviour).
      Generated classes reintroduce Create and override this (see emDevice._New). }
    class function _New(D: emElement; G: emBChartNode): Pointer; virtual;
  end;
  emBehaviourClass = class of emBehaviour;

  emBChart = class;

  { A function of a transition's WHEN condition (Part 0) or guard (Part 1) that the run follows
    while the equations are integrated, watching where it turns over: a relation comparing two
    numbers, G its left side minus its right side and Op the comparison (9 <, 10 =, 11 >, 12 <>,
    13 >=, 14 <=), or a place where a formula of the condition changes form (Op 0), G the value
    whose sign tells the form. Num: its number among the functions of its part, from 1.
    Met: a relation = or <> whose sides' difference passed zero within EventTol of the instant
    the run stopped at (it counts as equal there until the transition fires or the run goes on).
    Spent, SpentAt: the transition fired on such an instant, at time SpentAt; the instant
    counts for that firing alone, even where the two sides are exactly equal there (so also
    where the integration goes on from it).
    Band: after such an instant, the difference's size within which its sign is not yet told
    (the located point lies just past zero, and what the actions do may take it back); 0 none.
    QuietSide: the side (RelationSide) it lay on when its transition's conditions were last
    asked and did not hold (see emTransition.QuietKnown).
    Left, Right, RightValue: a relation comparing two reals of phase variables names them
    (Right nil: it compares Left's real with the number RightValue); G computes the same
    difference. Left nil: G alone tells it.
    Bound: the same difference bounded over a piece of a step (em_interval), where the model can
    bound it; nil: the relation is watched at the points of a step alone. }
  TCrossing = record
    Part, Op, Num: integer;
    G: TDblFunc;
    Met, Spent: boolean;
    SpentAt, Band: double;
    QuietSide: integer;
    Left, Right: emPhaseVar;
    RightValue: double;
    Bound: TIvFunc;
  end;

  emTransition = class(emElement)
  public
    Src, Dst: emBChartNode;
    GP, CE: TBoolFunc;
    TE: TDblFunc;
    SE: emPhaseVar;
    A: TProcObj;
    Points: TPoints;
    { Time at which an AFTER delay has run out (set when the source node is entered). }
    Deadline: double;
    { In TimedArmed (an AFTER delay set when its source node was last entered). }
    Armed: boolean;
    { What Deadline leaves out of the exact entry time + delay (see SetDeadline). }
    DeadlineLo: double;
    { The sending of its signal it last fired on. }
    Consumed: integer;
    { When it last fired (once Fired), and how many of its firings in a row followed the one
      before at another instant but very close to it: the run stops when they pile up. }
    Fired: boolean;
    LastFiring: double;
    CloseFirings: integer;
    { The relations of its conditions watched inside the integrator's steps. }
    Crossings: array of TCrossing;
    { Its WHEN condition (0) and guard (1) combine comparisons of numbers by and, or and not
      alone, each comparison among Crossings: such a condition changes only where one of its
      relations turns over, so that the run need not ask it while none does. }
    Followed: array[0..1] of boolean;
    { Its conditions were asked and did not hold with its relations on their QuietSide: being
      followed (IsFollowed), they cannot hold while the relations stay on those sides. }
    QuietKnown: boolean;
    { Its WHEN condition (0) and guard (1) as written, for the message of a failure in them;
      '' where the model was generated without its texts. }
    CondText: array[0..1] of ansistring;
    { The run told that its WHEN condition (0) or guard (1) is watched in points of the steps
      alone (a relation of it has no bound). }
    SamplingTold: array[0..1] of boolean;
    constructor Create(const AName: ansistring; ASrc, ADst: emBChartNode);
    procedure DropCrossings(Part: integer);
    procedure AddCrossing(Part, Op: integer; G: TDblFunc);
    { Function Num of Part compares the reals of L and R (R nil: L's real and C). }
    procedure CrossingReads(Part, Num: integer; L, R: emPhaseVar; C: double);
    { Function Num of Part is bounded over a piece of a step by B. }
    procedure SetCrossingBound(Part, Num: integer; B: TIvFunc);
    { The place of function Num of Part among Crossings; -1 none. }
    function CrossingAt(Part, Num: integer): integer;
    { The relations = and <> of numbers in its conditions: function Num of Part compares L and
      R; equal also where the run located their difference passing zero (Met). }
    function Meets(Part, Num: integer; L, R: double): boolean;
    function Misses(Part, Num: integer; L, R: double): boolean;
    { Called as it fires: the located instants of equality it fired on count for no other
      firing. }
    procedure SpendMet;
    { Forgets the located instants of equality (one fired on stays spent while the time is
      that of the instant). }
    procedure ClearMet;
    procedure SetPoints(const APoints: array of TPoint);
    { Fires only at instants (a signal or an AFTER delay still running) or as a condition
      watched while the equations are integrated. }
    function IsWatched: boolean;
    { Watched, and every condition it has followed by its relations (see Followed), none of
      them a comparison for equality (which the run may tell equal without a turn). }
    function IsFollowed: boolean;
    { Transitions, nodes and charts come from a pool of their own (TInstancePool). }
    class function NewInstance: TObject; override;
    procedure FreeInstance; override;
  end;

  emBChartNode = class(emElement)
  public
    P0, Pnm: TPoint;
    H, W: integer;
    EntryActions, ExitActions: TProcObj;
    LBclass: emBehaviourClass;
    Chart: emBChart;
    Beh: emBehaviour;
    { Transitions leaving this node, in creation order. A node that none leaves shares one empty
      list with the others (never added to): a transition made from it gives it its own. }
    OutTr: emList;
  private
    FComm: emString;
    function GetComm: emString;
  public
    { The comment as a value, made when first asked for (a model whose node redefines its
      comment sets it). }
    property Comm: emString read GetComm;
    { AChart is the chart the node belongs to. }
    constructor Create(const AName, AComment: ansistring; AChart: emElement; ABeh: emBehaviourClass);
    destructor Destroy; override;
    class function NewInstance: TObject; override;
    procedure FreeInstance; override;
    { Makes this node the current node of its chart: entry actions, do-behaviour, delays. }
    procedure Init;
    procedure Leave;
  end;

  emBChart = class(emBehaviour)
  public
    _BNL, _BTL: emList;
    Current: emBChartNode;
    { When an AFTER delay of the chart last ran out and a transition fired on it (once
      TimerFired), and how many such firings in a row followed the one before at another
      instant but very close to it: the run stops when they pile up. }
    TimerFired: boolean;
    LastTimerFiring: double;
    CloseTimerFirings: integer;
    { When the chart was last entered afresh (by the node doing it). }
    EnteredAt: double;
    constructor Create(D: emElement; G: emBChartNode); override;
    destructor Destroy; override;
    procedure _Initialize; virtual;
    class function NewInstance: TObject; override;
    procedure FreeInstance; override;
  end;

  emMainBChart = class(emBChart)
  public
    Init_: emBChartNode;
    constructor Create(D: emElement; G: emBChartNode); override;
    destructor Destroy; override;
    procedure _Initialize; override;
  end;

  { An equation's right part RP and its variable: for a differential equation the variable
    whose derivative RP gives, for an algebraic one the unknown that makes RP zero. }
  emRightPart = class
  public
    Dev: emElement;
    Variable: emPhaseVar;
    RP: TVarFunc;
    { A right part computed in double arithmetic returns its real itself (RP is then nil). }
    RealRP: TRealFunc;
    { The same right part as a function of the slots it reads (nil when it has no such form),
      and those slots, RefCount of them: in InlineRefs up to InlineRefCount of them, else in a
      block of the heap the right part owns. }
    RefFn: TRefFunc;
    Refs: PRealRefs;
    RefCount: integer;
  private
  const
    InlineRefCount = 6;
  var
    InlineRefs: array[0..InlineRefCount - 1] of PDouble;
  public
    { Right parts come from a pool of their own (TInstancePool). }
    class function NewInstance: TObject; override;
    procedure FreeInstance; override;
    constructor Create(D: emElement; AVar: emPhaseVar; ARP: TVarFunc);
    constructor CreateReal(D: emElement; AVar: emPhaseVar; ARP: TRealFunc);
    constructor CreateRefs(D: emElement; AVar: emPhaseVar; ARP: TRealFunc; AFn: Pointer;
                           const ARefs: array of PDouble);
    destructor Destroy; override;
  end;

  emDEquation = class(emRightPart);
  emEquation = class(emRightPart);

  { A formula that reads values arriving over links, with what it reads. }
  emInOutFormula = class
  public
    Variable: emPhaseVar;
    Proc: TProcObj;
    Inputs: array of emPhaseVar;
  end;

  emCFunction = class(emBehaviour)
  public
    { Its differential equations (_DEL), algebraic equations (_AEL) and link-fed formulas
      (_IOF). Most behaviours have no algebraic equation or no such formula: _AEL and _IOF are
      then one empty list that every behaviour shares (never added to) until the behaviour adds
      one through AddEquation or AddInOutFormula. }
    _DEL, _AEL: emList;
    _SBS: TProcObj;
    _Fi: integer;
    _IOF: emList;
    constructor Create(D: emElement; G: emBChartNode); override;
    destructor Destroy; override;
    function FormulaToStr(i: integer): ansistring; virtual;
    function DiffEquToStr(i: integer): ansistring; virtual;
    function AlgEquToStr(i: integer): ansistring; virtual;
    procedure AddInOutFormula(AVar: emPhaseVar; AProc: TProcObj; const AInputs: array of emPhaseVar);
    procedure AddEquation(E: emEquation);
    { Continuous behaviours come from a pool of their own (TInstancePool), in memory that
      evaluations stream through (HotGetMem): the right parts of an evaluation are called on
      them one after the other. }
    class function NewInstance: TObject; override;
    procedure FreeInstance; override;
  end;

var
  { When the instant under way is a delay's deadline: what its time leaves out of the exact
    sum of entry times and delays that led to it (0 at any other instant). Set by the simulator
    before a transition fires. }
  EntryTimeLo: double = 0;
  { The statement of the actions under way as written, set before each statement by the actions
    of a model generated with its texts, for the message of a failure in it; '' outside them. }
  ActionText: ansistring = '';
  { The transitions with an AFTER delay whose source nodes were entered (emBChartNode.Init), the
    first TimedArmedN of them: among them those of the current nodes, whose deadlines the
    simulator waits for (NearestDeadline), so that it need not walk every chart. Each is here
    once (Armed). }
  TimedArmed: array of emTransition;
  TimedArmedN: integer = 0;

{ T's deadline: the node's entry time (ModelTime, with EntryTimeLo) + Delay, rounded once, the
  rest kept in DeadlineLo; so a chain of delays does not drift with its length (a thousand
  delays of 1e-3 from 0 end at 1, not at 1.0000000000000007). }
procedure SetDeadline(T: emTransition; Delay: double);

{ The earliest deadline after Now of an AFTER delay of a current node; Infinity none. The
  transitions whose source nodes were left meanwhile leave TimedArmed. }
function NearestDeadline(Now: double): double;

{ The value of relation C (TCrossing): from the reals it names (Left, Right) where it names
  them and they hold reals, else by its function G, which computes the same difference. }
function CrossingValue(const C: TCrossing): double;

implementation

uses Math;

procedure SetDeadline(T: emTransition; Delay: double);
var
  S, BV, Err, S2: double;
begin
  S := ModelTime + Delay;
  BV := S - ModelTime;
  Err := (ModelTime - (S - BV)) + (Delay - BV) + EntryTimeLo;
  S2 := S + Err;
  T.DeadlineLo := Err - (S2 - S);
  T.Deadline := S2;
  if IsNan(S2) or IsInfinite(S2) then
  begin
    T.Deadline := S;
    T.DeadlineLo := 0;
  end;
end;

var
  CFunctionPool: TInstancePool;
  RightPartPool: TInstancePool;
  ChartPool: TInstancePool;
class function emTransition.NewInstance: TObject;
begin
  Result := ChartPool.NewInstance(Self);
end;

procedure emTransition.FreeInstance;
begin
  ChartPool.FreeInstance(Self);
end;

class function emBChartNode.NewInstance: TObject;
begin
  Result := ChartPool.NewInstance(Self);
end;

procedure emBChartNode.FreeInstance;
begin
  ChartPool.FreeInstance(Self);
end;

class function emBChart.NewInstance: TObject;
begin
  Result := ChartPool.NewInstance(Self);
end;

procedure emBChart.FreeInstance;
begin
  ChartPool.FreeInstance(Self);
end;

class function emRightPart.NewInstance: TObject;
begin
  Result := RightPartPool.NewInstance(Self);
end;

procedure emRightPart.FreeInstance;
begin
  RightPartPool.FreeInstance(Self);
end;

class function emCFunction.NewInstance: TObject;
begin
  Result := CFunctionPool.NewInstance(Self);
end;

procedure emCFunction.FreeInstance;
begin
  CFunctionPool.FreeInstance(Self);
end;

{ The constructors of the many elements of a model go without TObject's empty constructor and
  without the frame that would free a half-made object: none of them fails but on a fault of
  the generated classes or on memory running out, either of which ends the run. }
{$implicitexceptions off}
constructor emBehaviour.Create(D: emElement; G: emBChartNode);
begin
  _Dev := D;
  _Node := G;
end;

{ emTransition }

constructor emTransition.Create(const AName: ansistring; ASrc, ADst: emBChartNode);
begin
  _Id := AName;
  Src := ASrc;
  Dst := ADst;
  if ASrc <> nil then
  begin
    _Dev := ASrc.Chart;
    AddToOwn(ASrc.OutTr, Self);
  end;
  Deadline := 0;
end;
{$implicitexceptions on}

function RelationHolds(Op: integer; G: double): boolean;
begin
  case Op of
    9: Result := G < 0;
    10: Result := G = 0;
    11: Result := G > 0;
    12: Result := G <> 0;
    13: Result := G >= 0;
  else
    Result := G <= 0;
  end;
end;

function SlotOfVar(V: emPhaseVar): PDouble;
begin
  Result := nil;
  if (V <> nil) and (V.V <> nil) then Result := V.V._Slot;
end;

function NearestDeadline(Now: double): double;
var
  K, J: integer;
  T: emTransition;
begin
  Result := Infinity;
  J := 0;
  for K := 0 to TimedArmedN - 1 do
  begin
    T := TimedArmed[K];
    if T.Src.Chart.Current <> T.Src then
    begin
      T.Armed := false;
      continue;
    end;
    TimedArmed[J] := T;
    Inc(J);
    if (T.Deadline > Now) and (T.Deadline < Result) then Result := T.Deadline;
  end;
  TimedArmedN := J;
end;

function CrossingValue(const C: TCrossing): double;
var
  L, R: PDouble;
begin
  L := SlotOfVar(C.Left);
  if L = nil then exit(C.G());
  if C.Right = nil then exit(_Rd(L) - C.RightValue);
  R := SlotOfVar(C.Right);
  if R = nil then exit(C.G());
  Result := _Rd(L) - _Rd(R);
end;

function RelationSide(Op: integer; G: double): integer;
begin
  if Op <> 0 then Result := Ord(RelationHolds(Op, G)) else Result := Sign(G);
end;

procedure emTransition.DropCrossings(Part: integer);
var
  K, N: integer;
begin
  N := 0;
  for K := 0 to High(Crossings) do
    if Crossings[K].Part <> Part then
    begin
      Crossings[N] := Crossings[K];
      Inc(N);
    end;
  SetLength(Crossings, N);
  QuietKnown := false;
end;

procedure emTransition.AddCrossing(Part, Op: integer; G: TDblFunc);
var
  N, K, Num: integer;
begin
  N := Length(Crossings);
  Num := 1;
  for K := 0 to N - 1 do
    if Crossings[K].Part = Part then Inc(Num);
  SetLength(Crossings, N + 1);
  Crossings[N].Part := Part;
  Crossings[N].Op := Op;
  Crossings[N].Num := Num;
  Crossings[N].G := G;
  Crossings[N].Met := false;
  Crossings[N].Spent := false;
  Crossings[N].Band := 0;
  Crossings[N].QuietSide := 0;
  Crossings[N].Left := nil;
  Crossings[N].Right := nil;
  Crossings[N].RightValue := 0;
  Crossings[N].Bound := nil;
  QuietKnown := false;
end;

function emTransition.CrossingAt(Part, Num: integer): integer;
begin
  for Result := 0 to High(Crossings) do
    if (Crossings[Result].Part = Part) and (Crossings[Result].Num = Num) then exit;
  Result := -1;
end;

procedure emTransition.CrossingReads(Part, Num: integer; L, R: emPhaseVar; C: double);
var
  K: integer;
begin
  K := CrossingAt(Part, Num);
  if K < 0 then exit;
  Crossings[K].Left := L;
  Crossings[K].Right := R;
  Crossings[K].RightValue := C;
end;

procedure emTransition.SetCrossingBound(Part, Num: integer; B: TIvFunc);
var
  K: integer;
begin
  K := CrossingAt(Part, Num);
  if K >= 0 then Crossings[K].Bound := B;
end;

function emTransition.Meets(Part, Num: integer; L, R: double): boolean;
var
  K: integer;
begin
  K := CrossingAt(Part, Num);
  if K < 0 then exit(L = R);
  if Crossings[K].Spent and (ModelTime = Crossings[K].SpentAt) then exit(false);
  Result := Crossings[K].Met or (L = R);
end;

function emTransition.Misses(Part, Num: integer; L, R: double): boolean;
begin
  Result := not Meets(Part, Num, L, R);
end;

procedure emTransition.SpendMet;
var
  K: integer;
begin
  for K := 0 to High(Crossings) do
    if Crossings[K].Met then
    begin
      Crossings[K].Met := false;
      Crossings[K].Spent := true;
      Crossings[K].SpentAt := ModelTime;
    end;
end;

procedure emTransition.ClearMet;
var
  K: integer;
begin
  for K := 0 to High(Crossings) do Crossings[K].Met := false;
end;

procedure emTransition.SetPoints(const APoints: array of TPoint);
begin
  SetPointsOf(Points, APoints);
end;

function emTransition.IsWatched: boolean;
begin
  Result := (SE = nil) and (Assigned(CE) or Assigned(GP));
end;

function emTransition.IsFollowed: boolean;
var
  K: integer;
begin
  Result := IsWatched and (Length(Crossings) > 0) and (not Assigned(CE) or Followed[0]) and
            (not Assigned(GP) or Followed[1]);
  if Result then
    for K := 0 to High(Crossings) do
      if (Crossings[K].Op = 10) or (Crossings[K].Op = 12) then exit(false);
end;

class function emBehaviour._New(D: emElement; G: emBChartNode): Pointer;
begin
  Result := Create(D, G);
end;

{ emBChartNode }

{$implicitexceptions off}
constructor emBChartNode.Create(const AName, AComment: ansistring; AChart: emElement;
                                ABeh: emBehaviourClass);
begin
  _Id := AName;
  { Most nodes have no comment: the instance comes all zero. }
  if Pointer(AComment) <> nil then _Comm := AComment;
  _Dev := AChart;
  { The charts make their nodes passing themselves. }
  Chart := emBChart(AChart);
  LBclass := ABeh;
  OutTr := SharedEmptyList;
end;
{$implicitexceptions on}

function emBChartNode.GetComm: emString;
begin
  if FComm = nil then FComm := emString.Create(_Comm);
  Result := FComm;
end;

destructor emBChartNode.Destroy;
begin
  Beh.Free;
  FComm.Free;
  OutTr.Free;
  inherited Destroy;
end;

procedure emBChartNode.Init;
var
  K: integer;
  T: emTransition;
begin
  Chart.Current := Self;
  for K := 0 to OutTr.Count - 1 do
  begin
    T := emTransition(OutTr.List^[K]);
    if Assigned(T.TE) then
    begin
      SetDeadline(T, T.TE());
      if not T.Armed then
      begin
        if Length(TimedArmed) <= TimedArmedN then SetLength(TimedArmed, 2 * TimedArmedN + 4);
        TimedArmed[TimedArmedN] := T;
        Inc(TimedArmedN);
        T.Armed := true;
      end;
    end;
  end;
  if Assigned(EntryActions) then
    EntryActions();
  if (Beh = nil) and (LBclass <> nil) then
    Beh := emBehaviour(LBclass._New(Chart._Dev, Self));
  { A continuous behaviour's class is most often one written directly on emCFunction: told
    without walking its ancestry. }
  if (Beh <> nil) and (Beh.ClassParent <> emCFunction) and (Beh is emBChart) then
  begin
    emBChart(Beh).EnteredAt := ModelTime;
    emBChart(Beh)._Initialize;
  end;
end;

{ Leaving a node leaves its sub-chart first; the sub-chart starts again from its initial node
  at the next entry. }
procedure emBChartNode.Leave;
begin
  if (Beh is emBChart) and (emBChart(Beh).Current <> nil) then
  begin
    emBChart(Beh).Current.Leave;
    emBChart(Beh).Current := nil;
  end;
  if Assigned(ExitActions) then
    ExitActions();
end;

{ emBChart }

{$implicitexceptions off}
constructor emBChart.Create(D: emElement; G: emBChartNode);
begin
  inherited Create(D, G);
  _BNL := emList.Create;
  _BTL := emList.Create;
end;
{$implicitexceptions on}

destructor emBChart.Destroy;
begin
  _BNL.Free;
  _BTL.Free;
  inherited Destroy;
end;

procedure emBChart._Initialize;
begin
end;

{ emMainBChart }

{$implicitexceptions off}
constructor emMainBChart.Create(D: emElement; G: emBChartNode);
begin
  inherited Create(D, G);
  Init_ := emBChartNode.Create('Init', '', Self, nil);
end;
{$implicitexceptions on}

destructor emMainBChart.Destroy;
begin
  Init_.Free;
  inherited Destroy;
end;

{ The initial node is entered like any other: a chart that overrides it with a do-behaviour,
  entry actions or delays gets them at the start. }
procedure emMainBChart._Initialize;
begin
  Init_.Init;
end;

{ equations }

{$implicitexceptions off}
constructor emRightPart.Create(D: emElement; AVar: emPhaseVar; ARP: TVarFunc);
begin
  Dev := D;
  Variable := AVar;
  RP := ARP;
end;

constructor emRightPart.CreateReal(D: emElement; AVar: emPhaseVar; ARP: TRealFunc);
begin
  Dev := D;
  Variable := AVar;
  RealRP := ARP;
end;

constructor emRightPart.CreateRefs(D: emElement; AVar: emPhaseVar; ARP: TRealFunc; AFn: Pointer;
                                   const ARefs: array of PDouble);
var
  K: integer;
begin
  { CreateReal's fields set here: a constructor called from another costs a call of its own. }
  Dev := D;
  Variable := AVar;
  RealRP := ARP;
  RefFn := TRefFunc(AFn);
  RefCount := Length(ARefs);
  if RefCount > 0 then
  begin
    if RefCount <= InlineRefCount then
      Refs := @InlineRefs[0]
    else
      Refs := GetMem(RefCount * SizeOf(PDouble));
    for K := 0 to RefCount - 1 do Refs^[K] := ARefs[K];
  end;
end;

destructor emRightPart.Destroy;
begin
  if Refs <> @InlineRefs[0] then FreeMem(Refs);
  inherited Destroy;
end;

{ emCFunction }

constructor emCFunction.Create(D: emElement; G: emBChartNode);
begin
  inherited Create(D, G);
  _DEL := emList.Create;
  _AEL := SharedEmptyList;
  _IOF := SharedEmptyList;
  _Fi := -1;
end;
{$implicitexceptions on}

destructor emCFunction.Destroy;
var
  K: integer;
begin
  for K := 0 to _DEL.Count - 1 do TObject(_DEL[K]).Free;
  for K := 0 to _AEL.Count - 1 do TObject(_AEL[K]).Free;
  for K := 0 to _IOF.Count - 1 do TObject(_IOF[K]).Free;
  _DEL.Free;
  _AEL.Free;
  _IOF.Free;
  inherited Destroy;
end;

function emCFunction.FormulaToStr(i: integer): ansistring;
begin
  Result := '';
end;

function emCFunction.DiffEquToStr(i: integer): ansistring;
begin
  Result := '';
end;

function emCFunction.AlgEquToStr(i: integer): ansistring;
begin
  Result := '';
end;

procedure emCFunction.AddInOutFormula(AVar: emPhaseVar; AProc: TProcObj;
                                      const AInputs: array of emPhaseVar);
var
  F: emInOutFormula;
  K: integer;
begin
  F := emInOutFormula.Create;
  F.Variable := AVar;
  F.Proc := AProc;
  SetLength(F.Inputs, Length(AInputs));
  for K := 0 to High(AInputs) do
    F.Inputs[K] := AInputs[K];
  AddToOwn(_IOF, F);
end;

procedure emCFunction.AddEquation(E: emEquation);
begin
  AddToOwn(_AEL, E);
end;

initialization
  CFunctionPool.Hot := true;

end.
