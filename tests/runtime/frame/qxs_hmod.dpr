library qxs_hmod;

  uses SysUtils, Classes, hmod, em_Str, t__bench;

begin

  mainDevClass:=_CTestBench;
  HModInit;

end.
