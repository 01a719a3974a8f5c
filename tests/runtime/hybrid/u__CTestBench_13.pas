unit u__CTestBench_13; // _CTestBench

interface
uses WinTypes, WinProcs, SysUtils, Classes, Graphics
  ,qx_pdf, em_basic, em_var, em_behav, em_str, em_value
  ,em_glob, em_sim, common
  ,u_Osc_1 
;

  type
    _CTestBench_13 =
    class (emDevice)
    public
      { phase variables }
      { local structure }
      o1_14: Osc_1; // o1
      { overrided methods }
      constructor Create(_xId: ansistring; _xG: emDevice; _xCMB: boolean); override;
      destructor  Destroy; override;
      procedure   VarInit; override;
    protected
      { algorithmic functions and procedures definition }
    end {_CTestBench_13};


implementation


  constructor _CTestBench_13.Create(_xId: ansistring; _xG: emDevice; _xCMB: boolean);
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
    o1_14:=Osc_1.Create('o1',self,true);
    _LDL.Add(o1_14);
    o1_14._P0:=Point(80,80); o1_14._H:=40; o1_14._W:=40;
    o1_14._Pnm:=Point(0,-15);
    // local links
  except
    on E: Exception do LocStrInitError(E.Message);
  end {try};
  end {Create};

  destructor  _CTestBench_13.Destroy;
  begin
    inherited Destroy;
  end {Destroy};

  procedure   _CTestBench_13.VarInit;
  begin
    inherited VarInit;
  end {VarInit};


initialization


finalization


end.
