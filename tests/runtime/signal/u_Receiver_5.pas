unit u_Receiver_5; // Receiver

interface
uses WinTypes, WinProcs, SysUtils, Classes, Graphics
  ,qx_pdf, em_basic, em_var, em_behav, em_str, em_value
  ,em_glob, em_sim, common
  
;

  type
    Receiver_5 =
    class (emDevice)
    public
      { phase variables }
      tick_6: emInput; // tick
      got_7: emOutput; // got
      last_8: emOutput; // last
      { local structure }
      { overrided methods }
      constructor Create(_xId: ansistring; _xG: emDevice; _xCMB: boolean); override;
      destructor  Destroy; override;
      procedure   VarInit; override;
    protected
      { algorithmic functions and procedures definition }
    end {Receiver_5};


  //****************************** main

  type
    __Receiver_5 = // main
    class (emMainBChart)
    public
      Wait_13: emBChartNode;
      Start_14:  emTransition;
      Got_15:  emTransition;
      constructor Create(D: emElement; G: emBChartNode); override;
      destructor  Destroy; override;
    protected
      { local state variables }
      { local algorithmic functions an procedures }
      procedure Got_15actions;
    private
      _Receiver_5: Receiver_5;
    end {main};


  { B-Charts definitions }

  { continuous behaviors definitions }


implementation


    { algorithmic function and procedure body }

  { continuous behaviors bodies }


  { B-Charts bodies }
  //****************************** main

  constructor __Receiver_5.Create(D: emElement; G: emBChartNode);
  begin
    inherited Create(D,G);
    _Id:='main';
    _Receiver_5:=(_Dev as Receiver_5);
    Wait_13:=emBChartNode.Create('Wait','',Self,nil);
    Wait_13.P0:=Point(40,40); Wait_13.H:=20; Wait_13.W:=62;
    Wait_13.Pnm:=Point(10,3);
    _BNL.Add(Wait_13);
    Start_14:=emTransition.Create('Start',Init_,Wait_13);
    _BTL.Add(Start_14);
    Got_15:=emTransition.Create('Got',Wait_13,Wait_13);
    _BTL.Add(Got_15);
    Got_15.SE:=_Receiver_5.tick_6;
    Got_15.A:=self.Got_15actions;
    // local state variables creation
  try
  except
    on E: Exception do VarInitializationError(E.Message);
  end {try};
  end {Create};

  destructor  __Receiver_5.Destroy;
  begin
    Wait_13.Free;
    Start_14.Free;
    Got_15.Free;
    inherited Destroy;
  end {Destroy};

  { bodyes of the local functions and procedures }


  procedure __Receiver_5.Got_15actions;
  begin
    _Receiver_5.got_7.V.V:=_Receiver_5.got_7.V.V+1;
    _Receiver_5.last_8.V.V:=_Receiver_5.tick_6._P;
    _Receiver_5.tick_6._P:=Unassigned;
  end {Got_15actions};


  // ********************************************

  constructor Receiver_5.Create(_xId: ansistring; _xG: emDevice; _xCMB: boolean);
  begin
    inherited Create(_xId,_xG,false);
    _HC:=40; _WC:=40;
    _P0C:=Point(0,0);
  try // constants initialization
    // phase variables initialization
    tick_6:=emInput.Create('tick',emSignal.Create([nil]),'',self);
    tick_6.Side:=4; tick_6.Disp:=0.5; tick_6.Pnm:=Point(-22,0);
    got_7:=emOutput.Create('got',emInteger.Create(0),'',self);
    got_7.Side:=2; got_7.Disp:=0.333333333333333; got_7.Pnm:=Point(10,0);
    last_8:=emOutput.Create('last',emDouble.Create(Unassigned),'',self);
    last_8.Side:=2; last_8.Disp:=0.666666666666667; last_8.Pnm:=Point(10,0);
    _IOL.Add(tick_6);
    _IOL.Add(got_7);
    _IOL.Add(last_8);
  except
    on E: Exception do VarInitializationError(E.Message);
  end {try};
    if _xCMB then _mainBC:=__Receiver_5.Create(self,nil);
  end {Create};

  destructor  Receiver_5.Destroy;
  begin
    inherited Destroy;
  end {Destroy};

  procedure   Receiver_5.VarInit;
  begin
    inherited VarInit;
    got_7.V.V:=0;
  end {VarInit};


initialization


finalization


end.
