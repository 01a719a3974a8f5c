unit t__bench;

interface
  uses em_str, em_Var, em_Value, em_glob, qx_pdf, u__CTestBench_16;


  type
    _CTestBench =
    class (_CTestBench_16)
    public
      constructor Create(_xId: ansistring; _xG: emDevice; _xCMB: boolean); reintroduce;
      class function _New(_xId: ansistring; _xG: emDevice; _xCMB: boolean): Pointer; override;
    end {_CTestBench};

implementation

  constructor _CTestBench.Create(_xId: ansistring; _xG: emDevice; _xCMB: boolean);
  begin
    ModTitle:='BouncingBall';
    inherited Create(_xId,_xG,true);
  end {Create};

  class function _CTestBench._New(_xId: ansistring; _xG: emDevice; _xCMB: boolean): Pointer;
  begin
    Result:=_CTestBench.Create(_xId,_xG,_xCMB);
  end {_New};

end {t__bench}.
