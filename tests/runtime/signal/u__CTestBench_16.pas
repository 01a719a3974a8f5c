unit u__CTestBench_16; // _CTestBench

interface
uses WinTypes, WinProcs, SysUtils, Classes, Graphics
  ,qx_pdf, em_basic, em_var, em_behav, em_str, em_value
  ,em_glob, em_sim, common
  ,u_Sender_1 ,u_Receiver_5 
;

  type
    _CTestBench_16 =
    class (emDevice)
    public
      { phase variables }
      { local structure }
      s1_17: Sender_1; // s1
      r1_18: Receiver_5; // r1
      W_19: emLink;
      { overrided methods }
      constructor Create(_xId: ansistring; _xG: emDevice; _xCMB: boolean); override;
      destructor  Destroy; override;
      procedure   VarInit; override;
    protected
      { algorithmic functions and procedures definition }
    end {_CTestBench_16};


implementation


  constructor _CTestBench_16.Create(_xId: ansistring; _xG: emDevice; _xCMB: boolean);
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
    s1_17:=Sender_1.Create('s1',self,true);
    _LDL.Add(s1_17);
    s1_17._P0:=Point(20,20); s1_17._H:=40; s1_17._W:=40;
    s1_17._Pnm:=Point(0,-15);
    r1_18:=Receiver_5.Create('r1',self,true);
    _LDL.Add(r1_18);
    r1_18._P0:=Point(120,20); r1_18._H:=40; r1_18._W:=40;
    r1_18._Pnm:=Point(0,-15);
    // local links
    W_19:=emLink.Create(s1_17.tick_4,r1_18.tick_6); _LLL.Add(W_19);
  except
    on E: Exception do LocStrInitError(E.Message);
  end {try};
  end {Create};

  destructor  _CTestBench_16.Destroy;
  begin
    inherited Destroy;
  end {Destroy};

  procedure   _CTestBench_16.VarInit;
  begin
    inherited VarInit;
  end {VarInit};


initialization


finalization


end.
