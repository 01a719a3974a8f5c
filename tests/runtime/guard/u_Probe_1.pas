unit u_Probe_1; // Probe

interface
uses WinTypes, WinProcs, SysUtils, Classes, Graphics
  ,qx_pdf, em_basic, em_var, em_behav, em_str, em_value
  ,em_glob, em_sim, common
  
;

  type
    Probe_1 =
    class (emDevice)
    public
      { phase variables }
      x_2: emOutput; // x
      n_3: emState; // n
      { local structure }
      { overrided methods }
      constructor Create(_xId: ansistring; _xG: emDevice; _xCMB: boolean); override;
      destructor  Destroy; override;
      procedure   VarInit; override;
    protected
      { algorithmic functions and procedures definition }
    end {Probe_1};


  //****************************** main

  type
    __Probe_1 = // main
    class (emMainBChart)
    public
      Run_5: emBChartNode;
      Start_6:  emTransition;
      Boom_7:  emTransition;
      constructor Create(D: emElement; G: emBChartNode); override;
      destructor  Destroy; override;
    protected
      { local state variables }
      { local algorithmic functions an procedures }
      function Boom_7guard: boolean;
      function Boom_7when: boolean;
    private
      _Probe_1: Probe_1;
    end {main};


  { B-Charts definitions }

  { continuous behaviors definitions }
  //****************************** Grow

  type
    Grow_4 = // Grow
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
     _Probe_1: Probe_1;
    end {Grow};


implementation


    { algorithmic function and procedure body }

  { continuous behaviors bodies }
  //****************************** Grow


  constructor Grow_4.Create(D: emElement; G: emBChartNode);
  begin
    inherited Create(D,G);
    _Id:='Grow';
    _Probe_1:=(_Dev as Probe_1);
    // local state variables creation
  try
  except
    on E: Exception do VarInitializationError(E.Message);
  end {try};
    _DEL.Add(emDEquation.Create(D,_Probe_1.x_2,_DE0_RP));
  end {Create};

  destructor  Grow_4.Destroy;
  begin
    inherited Destroy;
  end {Destroy};

  { bodyes of the local functions and procedures }


  procedure  Grow_4.Formulas;
  begin
  end {Formulas};

  function Grow_4._DE0_RP: variant;
  begin
    Result:=1.0;
  end {_DE_RP};


  { B-Charts bodies }
  //****************************** main

  constructor __Probe_1.Create(D: emElement; G: emBChartNode);
  begin
    inherited Create(D,G);
    _Id:='main';
    _Probe_1:=(_Dev as Probe_1);
    Run_5:=emBChartNode.Create('Run','',Self,Grow_4);
    Run_5.P0:=Point(40,40); Run_5.H:=20; Run_5.W:=62;
    Run_5.Pnm:=Point(10,3);
    _BNL.Add(Run_5);
    Start_6:=emTransition.Create('Start',Init_,Run_5);
    _BTL.Add(Start_6);
    Boom_7:=emTransition.Create('Boom',Run_5,Run_5);
    Boom_7.SetPoints([Point(120,50),Point(120,90)]);
    _BTL.Add(Boom_7);
    Boom_7.GP:=self.Boom_7guard;
    Boom_7.CE:=self.Boom_7when;
    // local state variables creation
  try
  except
    on E: Exception do VarInitializationError(E.Message);
  end {try};
  end {Create};

  destructor  __Probe_1.Destroy;
  begin
    Run_5.Free;
    Start_6.Free;
    Boom_7.Free;
    inherited Destroy;
  end {Destroy};

  { bodyes of the local functions and procedures }


  function __Probe_1.Boom_7guard: boolean;
  begin
    Result:=(1/_Probe_1.n_3.V.V)>0;
  end {Boom_7guard};

  function __Probe_1.Boom_7when: boolean;
  begin
    Result:=_Probe_1.x_2.V.V>=1.0;
  end {Boom_7when};


  // ********************************************

  constructor Probe_1.Create(_xId: ansistring; _xG: emDevice; _xCMB: boolean);
  begin
    inherited Create(_xId,_xG,false);
    _HC:=40; _WC:=40;
    _P0C:=Point(0,0);
  try // constants initialization
    // phase variables initialization
    x_2:=emOutput.Create('x',emDouble.Create(0.0),'',self);
    x_2.Side:=2; x_2.Disp:=0.5; x_2.Pnm:=Point(10,0);
    n_3:=emState.Create('n',emInteger.Create(0),'',self);
    _IOL.Add(x_2);
    _SPL.Add(n_3);
  except
    on E: Exception do VarInitializationError(E.Message);
  end {try};
    if _xCMB then _mainBC:=__Probe_1.Create(self,nil);
  end {Create};

  destructor  Probe_1.Destroy;
  begin
    inherited Destroy;
  end {Destroy};

  procedure   Probe_1.VarInit;
  begin
    inherited VarInit;
    x_2.V.V:=0.0;
    n_3.V.V:=0;
    x_2.isIndependent:=false;
  end {VarInit};


initialization


finalization


end.
