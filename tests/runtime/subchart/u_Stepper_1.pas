unit u_Stepper_1; // Stepper

interface
uses WinTypes, WinProcs, SysUtils, Classes, Graphics
  ,qx_pdf, em_basic, em_var, em_behav, em_str, em_value
  ,em_glob, em_sim, common
  
;

  type
    Stepper_1 =
    class (emDevice)
    public
      { phase variables }
      x_2: emOutput; // x
      mode_3: emOutput; // mode
      left_4: emState; // left
      { local structure }
      { overrided methods }
      constructor Create(_xId: ansistring; _xG: emDevice; _xCMB: boolean); override;
      destructor  Destroy; override;
      procedure   VarInit; override;
    protected
      { algorithmic functions and procedures definition }
    end {Stepper_1};


  //****************************** main

  type
    __Stepper_1 = // main
    class (emMainBChart)
    public
      Active_10: emBChartNode;
      Idle_11: emBChartNode;
      Start_12:  emTransition;
      Stop_13:  emTransition;
      constructor Create(D: emElement; G: emBChartNode); override;
      destructor  Destroy; override;
    protected
      { local state variables }
      { local algorithmic functions an procedures }
      procedure Idle_11_enA;
      function Stop_13when: boolean;
    private
      _Stepper_1: Stepper_1;
    end {main};


  { B-Charts definitions }
  //****************************** Sub

  type
    Sub_6 = // Sub
    class (emBChart)
    public
      A_7: emBChartNode;
      B_8: emBChartNode;
      AB_9:  emTransition;
      constructor Create(D: emElement; G: emBChartNode); override;
      destructor  Destroy; override;
      procedure _Initialize; override;
    protected
      { local state variables }
      { local algorithmic functions an procedures }
      procedure A_7_enA;
      procedure B_8_enA;
      procedure B_8_exA;
      function AB_9after: double;
    private
      _Stepper_1: Stepper_1;
    end {Sub};


  { continuous behaviors definitions }
  //****************************** Clock

  type
    Clock_5 = // Clock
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
     _Stepper_1: Stepper_1;
    end {Clock};


implementation


    { algorithmic function and procedure body }

  { continuous behaviors bodies }
  //****************************** Clock


  constructor Clock_5.Create(D: emElement; G: emBChartNode);
  begin
    inherited Create(D,G);
    _Id:='Clock';
    _Stepper_1:=(_Dev as Stepper_1);
    // local state variables creation
  try
  except
    on E: Exception do VarInitializationError(E.Message);
  end {try};
    _DEL.Add(emDEquation.Create(D,_Stepper_1.x_2,_DE0_RP));
  end {Create};

  destructor  Clock_5.Destroy;
  begin
    inherited Destroy;
  end {Destroy};

  { bodyes of the local functions and procedures }


  procedure  Clock_5.Formulas;
  begin
  end {Formulas};

  function Clock_5._DE0_RP: variant;
  begin
    Result:=1.0;
  end {_DE_RP};


  { B-Charts bodies }
  //****************************** Sub

  constructor Sub_6.Create(D: emElement; G: emBChartNode);
  begin
    inherited Create(D,G);
    _Id:='Sub';
    _Stepper_1:=(_Dev as Stepper_1);
    A_7:=emBChartNode.Create('A','',Self,Clock_5);
    A_7.P0:=Point(40,40); A_7.H:=20; A_7.W:=62;
    A_7.Pnm:=Point(10,3);
    _BNL.Add(A_7);
    A_7.EntryActions:=self.A_7_enA;
    B_8:=emBChartNode.Create('B','',Self,Clock_5);
    B_8.P0:=Point(140,40); B_8.H:=20; B_8.W:=62;
    B_8.Pnm:=Point(10,3);
    _BNL.Add(B_8);
    B_8.EntryActions:=self.B_8_enA;
    B_8.ExitActions:=self.B_8_exA;
    AB_9:=emTransition.Create('AB',A_7,B_8);
    _BTL.Add(AB_9);
    AB_9.TE:=self.AB_9after;
    // local state variables creation
  try
  except
    on E: Exception do VarInitializationError(E.Message);
  end {try};
  end {Create};

  destructor  Sub_6.Destroy;
  begin
    A_7.Free;
    B_8.Free;
    AB_9.Free;
    inherited Destroy;
  end {Destroy};

  { bodyes of the local functions and procedures }


  procedure Sub_6._Initialize;
  begin
    A_7.Init;
  end {_Initialize};

  function Sub_6.AB_9after: double;
  begin
    Result:=1.0;
  end {AB_9after};

  procedure Sub_6.A_7_enA;
  begin
    _Stepper_1.mode_3.V.V:=1;
  end {A_7_enA};

  procedure Sub_6.B_8_enA;
  begin
    _Stepper_1.mode_3.V.V:=2;
  end {B_8_enA};

  procedure Sub_6.B_8_exA;
  begin
    _Stepper_1.left_4.V.V:=_Stepper_1.left_4.V.V+1;
  end {B_8_exA};

  //****************************** main

  constructor __Stepper_1.Create(D: emElement; G: emBChartNode);
  begin
    inherited Create(D,G);
    _Id:='main';
    _Stepper_1:=(_Dev as Stepper_1);
    Active_10:=emBChartNode.Create('Active','',Self,Sub_6);
    Active_10.P0:=Point(40,40); Active_10.H:=20; Active_10.W:=62;
    Active_10.Pnm:=Point(10,3);
    _BNL.Add(Active_10);
    Idle_11:=emBChartNode.Create('Idle','',Self,Clock_5);
    Idle_11.P0:=Point(140,40); Idle_11.H:=20; Idle_11.W:=62;
    Idle_11.Pnm:=Point(10,3);
    _BNL.Add(Idle_11);
    Idle_11.EntryActions:=self.Idle_11_enA;
    Start_12:=emTransition.Create('Start',Init_,Active_10);
    _BTL.Add(Start_12);
    Stop_13:=emTransition.Create('Stop',Active_10,Idle_11);
    _BTL.Add(Stop_13);
    Stop_13.CE:=self.Stop_13when;
    // local state variables creation
  try
  except
    on E: Exception do VarInitializationError(E.Message);
  end {try};
  end {Create};

  destructor  __Stepper_1.Destroy;
  begin
    Active_10.Free;
    Idle_11.Free;
    Start_12.Free;
    Stop_13.Free;
    inherited Destroy;
  end {Destroy};

  { bodyes of the local functions and procedures }


  function __Stepper_1.Stop_13when: boolean;
  begin
    Result:=_Stepper_1.x_2.V.V>=2.5;
  end {Stop_13when};

  procedure __Stepper_1.Idle_11_enA;
  begin
    _Stepper_1.mode_3.V.V:=3;
  end {Idle_11_enA};


  // ********************************************

  constructor Stepper_1.Create(_xId: ansistring; _xG: emDevice; _xCMB: boolean);
  begin
    inherited Create(_xId,_xG,false);
    _HC:=40; _WC:=40;
    _P0C:=Point(0,0);
  try // constants initialization
    // phase variables initialization
    x_2:=emOutput.Create('x',emDouble.Create(0.0),'',self);
    x_2.Side:=2; x_2.Disp:=0.333333333333333; x_2.Pnm:=Point(10,0);
    mode_3:=emOutput.Create('mode',emInteger.Create(0),'',self);
    mode_3.Side:=2; mode_3.Disp:=0.666666666666667; mode_3.Pnm:=Point(10,0);
    left_4:=emState.Create('left',emInteger.Create(0),'',self);
    _IOL.Add(x_2);
    _IOL.Add(mode_3);
    _SPL.Add(left_4);
  except
    on E: Exception do VarInitializationError(E.Message);
  end {try};
    if _xCMB then _mainBC:=__Stepper_1.Create(self,nil);
  end {Create};

  destructor  Stepper_1.Destroy;
  begin
    inherited Destroy;
  end {Destroy};

  procedure   Stepper_1.VarInit;
  begin
    inherited VarInit;
    x_2.V.V:=0.0;
    mode_3.V.V:=0;
    left_4.V.V:=0;
    x_2.isIndependent:=false;
  end {VarInit};


initialization


finalization


end.
