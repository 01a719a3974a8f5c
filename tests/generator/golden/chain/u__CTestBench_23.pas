unit u__CTestBench_23; // _CTestBench

interface
uses WinTypes, WinProcs, SysUtils, Classes, Graphics
  ,qx_pdf, em_basic, em_var, em_behav, em_str, em_value
  ,em_glob, em_sim, em_interval, common
  ,u_Ramp_1 ,u_Amp2_15 
;

  type
    _CTestBench_23 =
    class (emDevice)
    public
      { phase variables }
      { local structure }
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

  // the local structure, built by BuildStructure
  function _Make0(const AName: ansistring; AOwner: emDevice): Pointer;
  begin
    Result:=Ramp_1.Create(AName,AOwner,true);
  end {_Make0};

  function _Make1(const AName: ansistring; AOwner: emDevice): Pointer;
  begin
    Result:=Amp2_15.Create(AName,AOwner,true);
  end {_Make1};

  const
    _DC: array[0..1] of emDeviceMaker = (
      _Make0,
      _Make1
    );
    _DS: array[0..0] of ansistring = (
      'D1:A,5:0.5E0;I0,3:src,0,0,0,0,0,0;I1,3:amp,0,0,0,0,0,0;L0,1:s,1,3:inp,0;'
    );

  constructor _CTestBench_23.Create(_xId: ansistring; _xG: emDevice; _xCMB: boolean);
  begin
    inherited Create(_xId,_xG,false);
    _HC:=200; _WC:=300;
    _P0C.X:=20; _P0C.Y:=20;
    _Compound:=true;
  try // constants initialization
    // phase variables initialization
  except
    on E: Exception do VarInitializationError(E.Message);
  end {try};
    // local devices
  try
    BuildStructure(emDevice(_Me),_DC,_DS,nil);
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
