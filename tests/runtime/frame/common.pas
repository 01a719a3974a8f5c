unit Common;

interface
  uses WinTypes, WinProcs, SysUtils, qx_pdf, em_glob;


implementation


initialization


end {Common}.
