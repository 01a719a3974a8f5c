program Model;

uses Forms, main, em_Str, t__bench
     ;

{$R *.RES}

begin

  Application.Initialize;
  mainDevClass:=_CTestBench;
  Application.CreateForm(TwMain, wMain);
  Application.Run;

end.
