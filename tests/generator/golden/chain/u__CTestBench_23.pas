unit u__CTestBench_23; // _CTestBench

interface
uses WinTypes, WinProcs, SysUtils, Classes, Graphics
  ,qx_pdf, em_basic, em_var, em_behav, em_str, em_value
  ,em_glob, em_sim, common
  ,u_Ramp_1 ,u_Amp2_15 
;

  type
    _CTestBench_23 =
    class (emDevice)
    public
      { phase variables }
      { local structure }
      src_24: Ramp_1; // src
      amp_25: Amp2_15; // amp
      W1_26: emLink;
      { overrided methods }
      constructor Create(_xId: ansistring; _xG: emDevice; _xCMB: boolean); reintroduce;
      destructor  Destroy; override;
      procedure   VarInit; override;
    protected
      { algorithmic functions and procedures definition }
    end {_CTestBench_23};



  { B-Charts definitions }

  { continuous behaviors definitions }


implementation



    { algorithmic function and procedure body }

  { continuous behaviors bodies }


  { B-Charts bodies }


  // ********************************************

  constructor _CTestBench_23.Create(_xId: ansistring; _xG: emDevice; _xCMB: boolean);
  begin
    inherited Create(_xId,_xG,false);
    _HC:=200; _WC:=300;
    _P0C:=Point(20,20);
    _Compound:=true;
  try // constants initialization
    // phase variables initialization
  except
    on E: Exception do VarInitializationError(E.Message);
  end {try};
    // local devices
  try
    emParam.Redefine('A',emDouble.Create(0.5E0));
    src_24:=Ramp_1.Create('src',emDevice(_Me),true);
    emParam.ResetRedefined;
    _LDL.Add(src_24);
    src_24._P0:=Point(0,0); src_24._H:=0; src_24._W:=0;
    src_24._Pnm:=Point(0,0);
    amp_25:=Amp2_15.Create('amp',emDevice(_Me),true);
    _LDL.Add(amp_25);
    amp_25._P0:=Point(0,0); amp_25._H:=0; amp_25._W:=0;
    amp_25._Pnm:=Point(0,0);
    // local links
    W1_26:=emLink.Create(src_24.s_3,amp_25.inp_16); _LLL.Add(W1_26);
  except
    on E: Exception do LocStrInitError(E.Message);
  end {try};
  end {Create};

  destructor  _CTestBench_23.Destroy;
  begin
    inherited Destroy;
  end {Destroy};

  procedure   _CTestBench_23.VarInit;
  begin
    inherited VarInit;
  end {VarInit};


initialization



finalization


end.
