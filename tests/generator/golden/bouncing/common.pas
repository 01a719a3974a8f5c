unit Common;

interface
  uses WinTypes, WinProcs, SysUtils, qx_pdf, em_glob;

  var { project constants }
    g_1: double; // g

  function  energy_2( h_3: double; vel_4: double): double;

implementation


  function  energy_2( h_3: double; vel_4: double): double;
    var e_5: double;
  begin
   try
    CheckStack;
    e_5:=(g_1*h_3)+(0.5E0*vel_4*vel_4);
    begin Result:=e_5; exit; end;
   except
    on emFunError do raise;
    on E: Exception do raise emFunError.Create('function energy: '+E.Message);
   end {try};
  end {energy};

initialization

  try
    g_1:=9.81E0;
  except
    on E: Exception do ConstantFailed('g',E.Message);
  end;


end {Common}.
