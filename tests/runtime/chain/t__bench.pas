unit t__bench;

interface
  uses em_str, em_Var, em_Value, em_glob, qx_pdf, u__CTestBench_23;


type
  _CTestBench =
  class (_CTestBench_23)
  public
    constructor Create(_xId: ansistring; _xG: emDevice; _xCMB: boolean); override;
  end {_CTestBench};

implementation

  constructor _CTestBench.Create(_xId: ansistring; _xG: emDevice; _xCMB: boolean);
  begin
    ModTitle:='Chain';
    inherited Create(_xId,_xG,true);
  end {Create};

end {t__bench}.
