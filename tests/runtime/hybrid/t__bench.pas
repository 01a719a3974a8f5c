unit t__bench;

interface
  uses em_str, em_Var, em_Value, em_glob, qx_pdf, u__CTestBench_13;


type
  _CTestBench =
  class (_CTestBench_13)
  public
    constructor Create(_xId: ansistring; _xG: emDevice; _xCMB: boolean); override;
  end {_CTestBench};

implementation

  constructor _CTestBench.Create(_xId: ansistring; _xG: emDevice; _xCMB: boolean);
  begin
    ModTitle:='Hybrid';
    inherited Create(_xId,_xG,true);
  end {Create};

end {t__bench}.
