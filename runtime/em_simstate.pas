{ The state of a model's run that the simulator's units share: the settings, the model's
  structure as the evaluations walk it (its equations' slots in the integrated values, the links
  in their order, the columns of the results), where an evaluation is (for messages), the
  failures met inside the numerical library's callbacks, the events watched inside a step and
  the integrators' work. It is set up and changed by the units above it; this unit holds no
  code. }
{$OPTIMIZATION ON}
unit em_simstate;
{$mode delphi}
interface

uses SysUtils, Classes, Math,
     em_glob, em_basic, em_var, em_behav, em_str, qx_pdf;

type
  PInt32 = ^Int32;
  TFcnOde = procedure(n: PInt32; t, y, dy: PDouble; status: PInt32); cdecl;
  TSolOut = procedure(n: PInt32; t, y: PDouble; flag: PInt32); cdecl;
  TResDae = procedure(n, m: PInt32; t, y, yp, delta: PDouble; status: PInt32); cdecl;
  TAutoOdeDense = procedure(t, y: PDouble; status: PInt32); cdecl;
  TAutoOdeDenseFrom = procedure(t: PDouble); cdecl;
  TShortest = procedure(x: PDouble; text: PAnsiChar; length: PInt32); cdecl;
  TAutoOde = procedure(F: TFcnOde; n: PInt32; y, t, tout: PDouble; state: PInt32;
                       rtol, atol: PDouble; lrw: PInt32; rwork: PDouble; liw: PInt32;
                       iwork: PInt32; iout: PInt32; G: TSolOut; status, method: PInt32); cdecl;
  TAutoDae = procedure(R: TResDae; n, m: PInt32; y, t, tout: PDouble; state: PInt32;
                       rtol, atol: PDouble; lrw: PInt32; rwork: PDouble; liw: PInt32;
                       iwork: PInt32; iout: PInt32; G: TSolOut; status: PInt32); cdecl;

  { Where the values of one equation's variable lie in the integrated values: Count
    components from Off; an array value (a vector is Rows x 1) is taken element by element,
    row by row. }
  TSlot = record
    Eq: emRightPart;
    Off, Rows, Cols: integer;
    IsArray: boolean;
    { The equation's variable, its right part and the storage of its value, taken from the
      equation when the slots are placed, so that an evaluation reads them from this array
      rather than from the objects. }
    Variable: emPhaseVar;
    RP: TVarFunc;
    RealRP: TRealFunc;
    { The slot of a real variable's value (nil for any other). }
    P: PDouble;
  end;

  { What an evaluation reads of a slot, in two arrays of their own beside the slots (whose other
    fields only a failure or a change of the active behaviours needs), one for each of the
    evaluation's passes over the slots, so that each pass streams through a few bytes per
    equation. The slots' values lie one after the other in the integrated values, so a pass
    counts their offsets as it goes. Where the integrated values go: the slot of a real
    variable's value (nil for any other). Where the right parts are called: for a real variable,
    the right part as a function of the slots it reads (Fn) with a copy of those slots (Arg, its
    lowest bit set), else the right part that returns a double as a method (Fn its code, Arg
    its object); Fn is nil for any other variable. }
  THotPut = PDouble;
  THotCall = record
    Fn: CodePointer;
    Arg: Pointer;
  end;
{$pointermath on}
  PHotPut = ^THotPut;
  PHotCall = ^THotCall;
{$pointermath off}

  { The slots of a link's two reals, in an array of their own in the order of Prop (both nil
    for a formula or a link of other values): the links an evaluation copies are read as one
    stream of pairs of slots. }
  THotLink = record
    SrcP, DstP: PDouble;
  end;
{$pointermath on}
  PHotLink = ^THotLink;
{$pointermath off}

  TPropKind = (pkLink, pkFormula);
  TPropItem = record
    Kind: TPropKind;
    Link: emLink;
    F: emInOutFormula;
    Owner: emCFunction;
    { The slots of a link's two reals (nil for a formula or a link of other values). }
    SrcP, DstP: PDouble;
  end;

const
  MaxRoundsPerInstant = 1000;
  { Firings of one watched transition in a row, each at another instant less than
    PileSpanTols x EventTol after the one before, that stop the run: its events pile up (as a
    bouncing ball's near the moment it comes to rest) faster than the run can pass them. The
    transitions of one chart that fire on AFTER delays count together, by the same rule. }
  MaxCloseFirings = 100;
  PileSpanTols = 10;
  MaxLoopPasses = 200;
  { CrossQuiet of a relation whose quiet side is not known. }
  NoQuiet = 127;
  AllFPU: TFPUExceptionMask = [exInvalidOp, exDenormalized, exZeroDivide, exOverflow,
                               exUnderflow, exPrecision];
  ModelFPU: TFPUExceptionMask = [exDenormalized, exUnderflow, exPrecision];

var
  { Settings. }
  EndTime: double = 10.0;
  OutputStep: double = 0.01;
  { EndTime and OutputStep as written (in model.ini, else the defaults above). }
  EndTimeText: ansistring = '10';
  OutputStepText: ansistring = '0.01';
  RelTol: double = 1e-8;
  AbsTol: double = 1e-10;
  EventTol: double = 1e-9;
  ResultsName: ansistring = '';
  { The decimals of the output times: as many as OutputStep and EndTime are written with, so
    that the output time numbered K is the decimal K x OutputStep (0.9, not 3 x 0.3); set when
    the run starts. }
  OutDecimals: integer;
  OutScale: double;
  { Command line. }
  ReplyTo: ansistring = '';
  RunNumber: ansistring = '';
  SettingsFile: ansistring = '';

  { Numerical library (loaded by qx_pdf). }
  AutoOde: TAutoOde = nil;
  AutoDae: TAutoDae = nil;
  AutoOdeDense: TAutoOdeDense = nil;
  AutoDaeDense: TAutoOdeDense = nil;
  { Tells the explicit method from which point on the output routine asks for values inside
    its steps (nil in a library without it: every step's extension is formed). }
  AutoOdeDenseFrom: TAutoOdeDenseFrom = nil;

  { Output rows between the integrator's steps. With differential equations the integrator
    runs on to the next end time or AFTER deadline, and at each accepted step the rows of the
    output times inside it are written from its continuous extension (DenseRows); events inside
    a step are located on the same extension. Without them (algebraic equations alone) the
    values are solved at every output time. OutIndex numbers the next output time; OutputsDone is set once the row at the
    end time is written; GridRowAt is the time of the last output-time row written during an
    integration call. }
  DenseRows: boolean = false;
  OutIndex: integer = 1;
  OutEps: double = 0;
  OutputsDone: boolean = false;
  GridRowAt: double = -1;
  DenseY: array of double;

  { The row's text is built here; reals are written by the numerical library's shortest
    round-trip format (FloatText's text) when the library is at hand. }
  RowBuf: array of AnsiChar;
  Shortest: TShortest = nil;
  { A row of the results needs the model evaluated (see RebuildActive). }
  RowsNeedModel: boolean = true;
  { The hit was located on the continuous extension inside the integration call. }
  WatchLocated: boolean;

  { The model. }
  Root: emDevice;
  { Lists without notifications (TFPList): a layout of a large model adds tens of thousands
    of items to them and empties them again. }
  Devices: TFPList;        { every device, pre-order }
  AllLinks: TFPList;
  Signals: TFPList;        { phase variables holding signals }
  ActiveCharts: TFPList;
  ActiveCFs: TFPList;
  DEs: TFPList;            { emDEquation of the active behaviours }
  AEs: TFPList;            { emEquation of the active behaviours }
  Prop: array of TPropItem;
  { Prop's hot parts, one for each item, in PropHotBuf. }
  PropHot: PHotLink;
  PropHotBuf: THotBuffer;
  { The same lists as arrays, for the evaluations. }
  DEArr: array of TSlot;
  AEArr: array of TSlot;
  { The hot parts of DEArr and of AEArr, one for each slot: those of DEArr and then those of
    AEArr in PutHotBuf and in CallHotBuf. }
  DEPut, AEPut: PHotPut;
  DECall, AECall: PHotCall;
  PutHotBuf, CallHotBuf: THotBuffer;
  { The copies of the slots the right parts read that DECall and AECall point to, those of one
    equation after those of the one before. }
  RefsHotBuf: THotBuffer;
  CFArr: array of emCFunction;
  { Where the slots of the equations of each of CFArr begin in DEArr and in AEArr. }
  CFFirstDE, CFFirstAE: array of integer;
  { The watched transitions leaving the current nodes. }
  WatchedOut: integer = 0;
  { The active behaviours that have formulas to run (_SBS): an evaluation visits only these. }
  SBSArr: array of emCFunction;
  { The links and link-fed formulas form a loop. }
  CyclicProp: boolean = false;
  Columns: TList;
  ColArr: array of emPhaseVar;  { the columns, for the rows }
  { The variable each column's cells are read from: the column itself, or the integrated
    variable that links copy its real from (see RebuildActive). }
  ColRead: array of emPhaseVar;
  ColP: array of PDouble;       { the slots of the reals among them, else nil (see
                                  TakeColumnStorage) }
  NX, NZ: integer;
  Y: array of double;      { NX differential then NZ algebraic components }

  { Where an evaluation is; named in error messages. }
  CurWhat: ansistring;
  CurObj: emElement;
  CurVar: emPhaseVar;
  { The equation being computed (nil outside the right parts). }
  CurEq: emRightPart;
  { The element of CurVar (from 1; 0: the whole variable). }
  CurRow, CurCol: integer;
  { The equation being computed, by its place among the slots computed. }
  CurSlotK: integer;

  { Errors raised inside callbacks of the numerical library. }
  CallbackFailed: boolean;
  CallbackError: ansistring;
  CallbackElement: ansistring;
  { An evaluation of the equations inside a trial step failed: the integrator is given values
    that are not numbers, so that it rejects the step and tries a smaller one. The first such
    failure since the last accepted step is kept, for the message if the integrator gives up. }
  TrialFailed: boolean;
  TrialError: ansistring;
  TrialElement: ansistring;
  { The last failed evaluation of a trial step in this integration call, kept past accepted
    steps: named when the integrator gives up later (its step having shrunk towards it). }
  CallTrialFailed: boolean;
  CallTrialError, CallTrialElement: ansistring;
  CallTrialAt: double;

  { Event watching during an integration call. }
  WatchPrevT: double;
  WatchPrevY: array of double;
  WatchHit: boolean;
  WatchT: double;
  WatchY: array of double;

  { The relations of the watched transitions' conditions, watched inside each accepted step
    (see FindCrossing), with their values where the step starts (CrossStartOK: these could be
    computed). CrossOn: they are watched in this integration call. }
  Cross: array of TCrossing;
  { The transition each relation belongs to, and its place among the transition's Crossings. }
  CrossTr: array of emTransition;
  CrossSlot: array of integer;
  { The chart each relation's transition leaves the current node of (its place in ActiveCharts:
    the relations lie in the charts' order), and the side the relation lay on when its
    transition's conditions were last asked and did not hold (QuietSide), NoQuiet where that is
    not known (QuietKnown false). }
  CrossChart: array of integer;
  CrossQuiet: array of ShortInt;
  { The charts (places in ActiveCharts, ascending) whose current node has a transition that the
    sides of its relations alone do not tell (a signal, an AFTER delay, a condition that is not
    followed, no condition): an instant asks them whatever the relations do. }
  UntoldCharts: array of integer;
  { The chart of each of Unfollowed. }
  UnfollowedChart: array of integer;
  { The relations and the lists above were collected with ActiveCharts as RebuildActive left
    it numbered ActiveGen (CrossGen; -1 never); the charts that fired since then (MovedCharts,
    MovedN of them in their order, each flagged in ChartMoved) have their old nodes' relations
    there. }
  ActiveGen: integer = 0;
  CrossGen: integer = -1;
  MovedCharts: array of integer;
  MovedN: integer = 0;
  ChartMoved: array of boolean;
  { The watched transitions of the current nodes that are asked at every step (see
    CollectCrossings). }
  Unfollowed: array of emTransition;
  { For a relation whose sign is not yet told after an instant of equality (its Band), the sign
    the points of this step within the band take, and the time of the point that ends the band
    (CrossBandEnd, see NoteBandPoints; Infinity while none was looked at), whose sign that is:
    from there on the sign is told as usual. BandIdx[0..BandN - 1]: the relations with a band,
    kept as bands are given and end (see ListBands and EndBands). }
  CrossPendSide: array of integer;
  CrossBandEnd: array of double;
  { For such a relation, whether it moves back towards zero from within its band where it starts
    the step (see NoteReturns): after an instant of equality whose actions turned it back (a
    ball kicked up from the floor) it must pass zero twice before it lies past its band on its
    starting side again, seen or not. }
  CrossReturn: array of boolean;
  BandIdx: array of integer;
  BandN: integer = 0;
  { The transitions told of an instant of equality at the point the run stopped at. }
  MetOwners: array of emTransition;
  CrossStart: array of double;
  CrossStartOK: boolean = false;
  { The model holds the point the search inside a step located (WatchT, WatchY) as Assign put it
    in, nothing having put other values in since (PutIntegrated and Propagate take it back):
    the run goes on from there without evaluating the model again. }
  ModelAtWatch: boolean = false;
  { The model holds the values at the time of the instant just processed as Assign(T, @Y[0])
    would leave them (set by the simulator after an instant that touched no signal and no
    algebraic unknown; the next Advance takes it back): the relations where the integration
    starts are read without evaluating the model again. }
  ModelAtY: boolean = false;
  CrossOn: boolean = false;
  { The points of the step looked at, in time order, and the relations' values at each
    (Length(Cross) a row; see SmpRow in em_events for the row of a point). }
  SmpT: array of double;
  SmpG: array of double;
  SmpN: integer;

  { The integrators' real work, taken from the heap without clearing: the explicit method's
    few reals while the differential equations alone are integrated and are not stiff; the
    stiff methods' full Jacobian among it once such a method is taken (see EnsureWorkspace). }
  RWork: PDouble = nil;
  RWorkLength: Int64 = 0;
  IWork: array of Int32;
  SolverState: Int32 = 1;
  { The last accepted point the output routine was given, and the size of the last step it saw
    accepted (0 none yet). }
  LastAcceptedT: double = 0;
  LastStep: double = 0;
  { The size of the last step the explicit method took in the last integration call that
    watched for events (0: none, or the stiff method's): the first step of the integration
    started afresh after an event, where the model allows it as before the event. }
  EventStep: double = 0;

  { A transition fired after the start: the integration has been started afresh at an event
    (see RestartTolShare). }
  EventsRestarted: boolean = false;
  { A watched transition leaves a current node: accepted steps are then checked. }
  AnyWatched: boolean = false;
  StartedAt, SetUpAt: QWord;

  Steps: int64 = 0;
  Evaluations: int64 = 0;
  { What the run's events cost, told when QX_RUN_COUNTS is set: the slots of equations placed,
    the conditions of transitions asked, and the events (instants after the start at which a
    transition fired). }
  SlotsPlaced: int64 = 0;
  ConditionsAsked: int64 = 0;
  EventInstants: int64 = 0;
  { The charts an instant's rounds asked the transitions of, and the relations collected for the
    watch inside the steps (those of the charts that fired since the last collection alone, once
    the model's are). }
  ChartsVisited: int64 = 0;
  RelationsCollected: int64 = 0;
  { The relations an instant's rounds read to find the charts whose relations moved. }
  RelationsRead: int64 = 0;

  ResultsPath: ansistring;

implementation

end.
