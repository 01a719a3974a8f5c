unit u_Sender_1; // Sender

interface
uses WinTypes, WinProcs, SysUtils, Classes, Graphics
  ,qx_pdf, em_basic, em_var, em_behav, em_str, em_value
  ,em_glob, em_sim, common
  
;

  type
    Sender_1 =
    class (emDevice)
    public
      { phase variables }
      n_2: emOutput; // n
      tick_4: emOutput; // tick
      x_3: emState; // x
      { local structure }
      { overrided methods }
      constructor Create(_xId: ansistring; _xG: emDevice; _xCMB: boolean); override;
      destructor  Destroy; override;
      procedure   VarInit; override;
    protected
      { algorithmic functions and procedures definition }
    end {Sender_1};


  //****************************** main

  type
    __Sender_1 = // main
    class (emMainBChart)
    public
      Run_10: emBChartNode;
      Start_11:  emTransition;
      Tick_12:  emTransition;
      constructor Create(D: emElement; G: emBChartNode); override;
      destructor  Destroy; override;
    protected
      { local state variables }
      { local algorithmic functions an procedures }
      function Tick_12when: boolean;
      procedure Tick_12actions;
    private
      _Sender_1: Sender_1;
    end {main};


  { B-Charts definitions }

  { continuous behaviors definitions }
  //****************************** Clock

  type
    Clock_9 = // Clock
    class (emCFunction)
    public
      constructor Create(D: emElement; G: emBChartNode); override;
      destructor  Destroy; override;
    protected
      { local state variables }
      { local algorithmic functions an procedures }
      function _DE0_RP: variant;
      procedure Formulas;
    private
     _Sender_1: Sender_1;
    end {Clock};


implementation


    { algorithmic function and procedure body }

  { continuous behaviors bodies }
  //****************************** Clock


  constructor Clock_9.Create(D: emElement; G: emBChartNode);
  begin
    inherited Create(D,G);
    _Id:='Clock';
    _Sender_1:=(_Dev as Sender_1);
    // local state variables creation
  try
  except
    on E: Exception do VarInitializationError(E.Message);
  end {try};
    _DEL.Add(emDEquation.Create(D,_Sender_1.x_3,_DE0_RP));
  end {Create};

  destructor  Clock_9.Destroy;
  begin
    inherited Destroy;
  end {Destroy};

  { bodyes of the local functions and procedures }


  procedure  Clock_9.Formulas;
  begin
  end {Formulas};

  function Clock_9._DE0_RP: variant;
  begin
    Result:=1.0;
  end {_DE_RP};


  { B-Charts bodies }
  //****************************** main

  constructor __Sender_1.Create(D: emElement; G: emBChartNode);
  begin
    inherited Create(D,G);
    _Id:='main';
    _Sender_1:=(_Dev as Sender_1);
    Run_10:=emBChartNode.Create('Run','',Self,Clock_9);
    Run_10.P0:=Point(40,40); Run_10.H:=20; Run_10.W:=62;
    Run_10.Pnm:=Point(10,3);
    _BNL.Add(Run_10);
    Start_11:=emTransition.Create('Start',Init_,Run_10);
    _BTL.Add(Start_11);
    Tick_12:=emTransition.Create('Tick',Run_10,Run_10);
    Tick_12.SetPoints([Point(120,50),Point(120,90)]);
    _BTL.Add(Tick_12);
    Tick_12.CE:=self.Tick_12when;
    Tick_12.A:=self.Tick_12actions;
    // local state variables creation
  try
  except
    on E: Exception do VarInitializationError(E.Message);
  end {try};
  end {Create};

  destructor  __Sender_1.Destroy;
  begin
    Run_10.Free;
    Start_11.Free;
    Tick_12.Free;
    inherited Destroy;
  end {Destroy};

  { bodyes of the local functions and procedures }


  function __Sender_1.Tick_12when: boolean;
  begin
    Result:=_Sender_1.x_3.V.V>=1.0;
  end {Tick_12when};

  procedure __Sender_1.Tick_12actions;
  begin
    _Sender_1.x_3.V.V:=_Sender_1.x_3.V.V-1.0;
    _Sender_1.n_2.V.V:=_Sender_1.n_2.V.V+1;
    _Sender_1.tick_4._P:=10*_Sender_1.n_2.V.V;
    _Sender_1.tick_4.V.V:=true;
  end {Tick_12actions};


  // ********************************************

  constructor Sender_1.Create(_xId: ansistring; _xG: emDevice; _xCMB: boolean);
  begin
    inherited Create(_xId,_xG,false);
    _HC:=40; _WC:=40;
    _P0C:=Point(0,0);
  try // constants initialization
    // phase variables initialization
    n_2:=emOutput.Create('n',emInteger.Create(0),'',self);
    n_2.Side:=2; n_2.Disp:=0.333333333333333; n_2.Pnm:=Point(10,0);
    tick_4:=emOutput.Create('tick',emSignal.Create([nil]),'',self);
    tick_4.Side:=2; tick_4.Disp:=0.666666666666667; tick_4.Pnm:=Point(10,0);
    x_3:=emState.Create('x',emDouble.Create(0.0),'',self);
    _IOL.Add(n_2);
    _IOL.Add(tick_4);
    _SPL.Add(x_3);
  except
    on E: Exception do VarInitializationError(E.Message);
  end {try};
    if _xCMB then _mainBC:=__Sender_1.Create(self,nil);
  end {Create};

  destructor  Sender_1.Destroy;
  begin
    inherited Destroy;
  end {Destroy};

  procedure   Sender_1.VarInit;
  begin
    inherited VarInit;
    n_2.V.V:=0;
    x_3.V.V:=0.0;
    x_3.isIndependent:=false;
  end {VarInit};


initialization


finalization


end.
