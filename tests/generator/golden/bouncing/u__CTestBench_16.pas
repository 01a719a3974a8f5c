unit u__CTestBench_16; // _CTestBench

interface
uses WinTypes, WinProcs, SysUtils, Classes, Graphics
  ,qx_pdf, em_basic, em_var, em_behav, em_str, em_value
  ,em_glob, em_sim, em_interval, common
  ,u_Ball_6 
;

  type
    _CTestBench_16 =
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
    end {_CTestBench_16};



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
    Result:=Ball_6.Create(AName,AOwner,true);
  end {_Make0};

  const
    _DC: array[0..0] of emDeviceMaker = (
      _Make0
    );
    _DS: array[0..0] of ansistring = (
      'D1:k,5:0.9E0;I0,2:b1,80,80,40,40,0,-15;'
    );

  constructor _CTestBench_16.Create(_xId: ansistring; _xG: emDevice; _xCMB: boolean);
  begin
    inherited Create(_xId,_xG,false);
    _HC:=200; _WC:=300;
    _P0C.X:=0; _P0C.Y:=0;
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
