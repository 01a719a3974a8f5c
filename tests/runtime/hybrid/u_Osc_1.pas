unit u_Osc_1; // Osc

interface
uses WinTypes, WinProcs, SysUtils, Classes, Graphics
  ,qx_pdf, em_basic, em_var, em_behav, em_str, em_value
  ,em_glob, em_sim, common
  
;

  type
    Osc_1 =
    class (emDevice)
    public
      { phase variables }
      x_2: emOutput; // x
      mode_3: emOutput; // mode
      v_4: emState; // v
      left_5: emState; // left
      { local structure }
      { overrided methods }
      constructor Create(_xId: ansistring; _xG: emDevice; _xCMB: boolean); override;
      destructor  Destroy; override;
      procedure   VarInit; override;
    protected
      { algorithmic functions and procedures definition }
    end {Osc_1};


  //****************************** main

  type
    __Osc_1 = // main
    class (emMainBChart)
    public
      Up_7: emBChartNode;
      Down_8: emBChartNode;
      Done_9: emBChartNode;
      Start_10:  emTransition;
      Cross_11:  emTransition;
      Later_12:  emTransition;
      constructor Create(D: emElement; G: emBChartNode); override;
      destructor  Destroy; override;
    protected
      { local state variables }
      { local algorithmic functions an procedures }
      procedure Up_7_exA;
      procedure Down_8_enA;
      procedure Done_9_enA;
      function Cross_11when: boolean;
      function Later_12after: double;
    private
      _Osc_1: Osc_1;
    end {main};


  { B-Charts definitions }

  { continuous behaviors definitions }
  //****************************** Motion

  type
    Motion_6 = // Motion
    class (emCFunction)
    public
      constructor Create(D: emElement; G: emBChartNode); override;
      destructor  Destroy; override;
    protected
      { local state variables }
      { local algorithmic functions an procedures }
      function _DE0_RP: variant;
      function _DE1_RP: variant;
      procedure Formulas;
    private
     _Osc_1: Osc_1;
    end {Motion};


implementation


    { algorithmic function and procedure body }

  { continuous behaviors bodies }
  //****************************** Motion


  constructor Motion_6.Create(D: emElement; G: emBChartNode);
  begin
    inherited Create(D,G);
    _Id:='Motion';
    _Osc_1:=(_Dev as Osc_1);
    // local state variables creation
  try
  except
    on E: Exception do VarInitializationError(E.Message);
  end {try};
    _DEL.Add(emDEquation.Create(D,_Osc_1.x_2,_DE0_RP));
    _DEL.Add(emDEquation.Create(D,_Osc_1.v_4,_DE1_RP));
  end {Create};

  destructor  Motion_6.Destroy;
  begin
    inherited Destroy;
  end {Destroy};

  { bodyes of the local functions and procedures }


  procedure  Motion_6.Formulas;
  begin
  end {Formulas};

  function Motion_6._DE0_RP: variant;
  begin
    Result:=_Osc_1.v_4.V.V;
  end {_DE_RP};

  function Motion_6._DE1_RP: variant;
  begin
    Result:=-_Osc_1.x_2.V.V;
  end {_DE_RP};


  { B-Charts bodies }
  //****************************** main

  constructor __Osc_1.Create(D: emElement; G: emBChartNode);
  begin
    inherited Create(D,G);
    _Id:='main';
    _Osc_1:=(_Dev as Osc_1);
    Up_7:=emBChartNode.Create('Up','',Self,Motion_6);
    Up_7.P0:=Point(40,40); Up_7.H:=20; Up_7.W:=62;
    Up_7.Pnm:=Point(10,3);
    _BNL.Add(Up_7);
    Up_7.ExitActions:=self.Up_7_exA;
    Down_8:=emBChartNode.Create('Down','',Self,Motion_6);
    Down_8.P0:=Point(140,40); Down_8.H:=20; Down_8.W:=62;
    Down_8.Pnm:=Point(10,3);
    _BNL.Add(Down_8);
    Down_8.EntryActions:=self.Down_8_enA;
    Done_9:=emBChartNode.Create('Done','',Self,Motion_6);
    Done_9.P0:=Point(40,100); Done_9.H:=20; Done_9.W:=62;
    Done_9.Pnm:=Point(10,3);
    _BNL.Add(Done_9);
    Done_9.EntryActions:=self.Done_9_enA;
    Start_10:=emTransition.Create('Start',Init_,Up_7);
    _BTL.Add(Start_10);
    Cross_11:=emTransition.Create('Cross',Up_7,Down_8);
    Cross_11.SetPoints([Point(102,50),Point(140,50)]);
    _BTL.Add(Cross_11);
    Later_12:=emTransition.Create('Later',Down_8,Done_9);
    _BTL.Add(Later_12);
    Cross_11.CE:=self.Cross_11when;
    Later_12.TE:=self.Later_12after;
    // local state variables creation
  try
  except
    on E: Exception do VarInitializationError(E.Message);
  end {try};
  end {Create};

  destructor  __Osc_1.Destroy;
  begin
    Up_7.Free;
    Down_8.Free;
    Done_9.Free;
    Start_10.Free;
    Cross_11.Free;
    Later_12.Free;
    inherited Destroy;
  end {Destroy};

  { bodyes of the local functions and procedures }


  function __Osc_1.Cross_11when: boolean;
  begin
    Result:=_Osc_1.x_2.V.V<0.0;
  end {Cross_11when};

  function __Osc_1.Later_12after: double;
  begin
    Result:=0.5;
  end {Later_12after};

  procedure __Osc_1.Up_7_exA;
  begin
    _Osc_1.left_5.V.V:=_Osc_1.left_5.V.V+1;
  end {Up_7_exA};

  procedure __Osc_1.Down_8_enA;
  begin
    _Osc_1.mode_3.V.V:=1;
  end {Down_8_enA};

  procedure __Osc_1.Done_9_enA;
  begin
    _Osc_1.mode_3.V.V:=2;
  end {Done_9_enA};


  // ********************************************

  constructor Osc_1.Create(_xId: ansistring; _xG: emDevice; _xCMB: boolean);
  begin
    inherited Create(_xId,_xG,false);
    _HC:=40; _WC:=40;
    _P0C:=Point(0,0);
  try // constants initialization
    // phase variables initialization
    x_2:=emOutput.Create('x',emDouble.Create(1.0),'',self);
    x_2.Side:=2; x_2.Disp:=0.333333333333333; x_2.Pnm:=Point(10,0);
    mode_3:=emOutput.Create('mode',emInteger.Create(0),'',self);
    mode_3.Side:=2; mode_3.Disp:=0.666666666666667; mode_3.Pnm:=Point(10,0);
    v_4:=emState.Create('v',emDouble.Create(0.0),'',self);
    left_5:=emState.Create('left',emInteger.Create(0),'',self);
    _IOL.Add(x_2);
    _IOL.Add(mode_3);
    _SPL.Add(v_4);
    _SPL.Add(left_5);
  except
    on E: Exception do VarInitializationError(E.Message);
  end {try};
    if _xCMB then _mainBC:=__Osc_1.Create(self,nil);
  end {Create};

  destructor  Osc_1.Destroy;
  begin
    inherited Destroy;
  end {Destroy};

  procedure   Osc_1.VarInit;
  begin
    inherited VarInit;
    x_2.V.V:=1.0;
    mode_3.V.V:=0;
    v_4.V.V:=0.0;
    left_5.V.V:=0;
    x_2.isIndependent:=false;
    v_4.isIndependent:=false;
  end {VarInit};


initialization


finalization


end.
