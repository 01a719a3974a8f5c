unit u__CTestBench_14; // _CTestBench

interface
uses WinTypes, WinProcs, SysUtils, Classes, Graphics
  ,qx_pdf, em_basic, em_var, em_behav, em_str, em_value
  ,em_glob, em_sim, common
  ,u_Stepper_1 
;

  type
    _CTestBench_14 =
    class (emDevice)
    public
      { phase variables }
      { local structure }
      st1_15: Stepper_1; // st1
      { overrided methods }
      constructor Create(_xId: ansistring; _xG: emDevice; _xCMB: boolean); override;
      destructor  Destroy; override;
      procedure   VarInit; override;
    protected
      { algorithmic functions and procedures definition }
    end {_CTestBench_14};


implementation


  constructor _CTestBench_14.Create(_xId: ansistring; _xG: emDevice; _xCMB: boolean);
  begin
    inherited Create(_xId,_xG,false);
    _HC:=200; _WC:=300;
    _P0C:=Point(0,0);
    _Compound:=true;
  try // constants initialization
    // phase variables initialization
  except
    on E: Exception do VarInitializationError(E.Message);
  end {try};
    // local devices
  try
    st1_15:=Stepper_1.Create('st1',self,true);
    _LDL.Add(st1_15);
    st1_15._P0:=Point(80,80); st1_15._H:=40; st1_15._W:=40;
    st1_15._Pnm:=Point(0,-15);
    // local links
  except
    on E: Exception do LocStrInitError(E.Message);
  end {try};
  end {Create};

  destructor  _CTestBench_14.Destroy;
  begin
    inherited Destroy;
  end {Destroy};

  procedure   _CTestBench_14.VarInit;
  begin
    inherited VarInit;
  end {VarInit};


initialization


finalization


end.
