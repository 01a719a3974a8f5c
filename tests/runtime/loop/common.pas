unit Common;

interface
  uses WinTypes, WinProcs, SysUtils, qx_pdf, em_glob;

var { project constants }
  kLoop_1: double; // kLoop


implementation


initialization

  kLoop_1:=0.5;


end {Common}.
