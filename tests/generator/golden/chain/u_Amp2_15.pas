unit u_Amp2_15; // Amp2

interface
uses WinTypes, WinProcs, SysUtils, Classes, Graphics
  ,qx_pdf, em_basic, em_var, em_behav, em_str, em_value
  ,em_glob, em_sim, em_interval, common
  ,u_Gain_8 
;

  type
    Amp2_15 =
    class (emDevice)
    public
      { phase variables }
      inp_16: emInput; // inp
      outp_17: emOutput; // outp
      { local structure }
      g1_18: Gain_8; // g1
      g2_19: Gain_8; // g2
      L1_20: emLink;
      L2_21: emLink;
      L3_22: emLink;
      { overrided methods }
      constructor Create(_xId: ansistring; _xG: emDevice; _xCMB: boolean); reintroduce;
      destructor  Destroy; override;
      procedure   VarInit; override;
    protected
      { algorithmic functions and procedures definition }
    end {Amp2_15};



  { B-Charts definitions }

  { continuous behaviors definitions }


implementation



    { algorithmic function and procedure body }

  { continuous behaviors bodies }


  { B-Charts bodies }


  // ********************************************

  constructor Amp2_15.Create(_xId: ansistring; _xG: emDevice; _xCMB: boolean);
  begin
    inherited Create(_xId,_xG,false);
    _HC:=0; _WC:=0;
    _P0C.X:=0; _P0C.Y:=0;
    _Comm:='two gains in series';
    _Compound:=true;
  try // constants initialization
    // phase variables initialization
    outp_17:=emOutput.Create('outp',emDouble.Create(Unassigned),'',_Me);
    outp_17.Side:=0; outp_17.Disp:=0; outp_17.Pnm.X:=0; outp_17.Pnm.Y:=0;
    inp_16:=emInput.Create('inp',emDouble.Create(Unassigned),'',_Me);
    inp_16.Side:=0; inp_16.Disp:=0; inp_16.Pnm.X:=0; inp_16.Pnm.Y:=0;
    _IOL.Add(inp_16);
    _IOL.Add(outp_17);
  except
    on E: Exception do VarInitializationError(E.Message);
  end {try};
    // local devices
  try
    try emParam.Redefine('K',emDouble.Create(2.0E0)); except on E: Exception do ParameterError(E,'K','g1'); end;
    g1_18:=Gain_8.Create('g1',emDevice(_Me),true);
    emParam.ResetRedefined;
    _LDL.Add(g1_18);
    g1_18._P0.X:=0; g1_18._P0.Y:=0; g1_18._H:=0; g1_18._W:=0;
    g1_18._Pnm.X:=0; g1_18._Pnm.Y:=0;
    try emParam.Redefine('K',emDouble.Create(3.0E0)); except on E: Exception do ParameterError(E,'K','g2'); end;
    g2_19:=Gain_8.Create('g2',emDevice(_Me),true);
    emParam.ResetRedefined;
    _LDL.Add(g2_19);
    g2_19._P0.X:=0; g2_19._P0.Y:=0; g2_19._H:=0; g2_19._W:=0;
    g2_19._Pnm.X:=0; g2_19._Pnm.Y:=0;
    // local links
    L1_20:=emLink.Create(inp_16,g1_18.u_10); _LLL.Add(L1_20);
    L2_21:=emLink.Create(g1_18.y_11,g2_19.u_10); _LLL.Add(L2_21);
    L3_22:=emLink.Create(g2_19.y_11,outp_17); _LLL.Add(L3_22);
    inp_16.Transfer;
  except
    on E: Exception do LocStrInitError(E.Message);
  end {try};
  end {Create};

  destructor  Amp2_15.Destroy;
  begin
    inherited Destroy;
  end {Destroy};

  procedure   Amp2_15.VarInit;
  begin
    inherited VarInit;
  end {VarInit};


initialization



finalization


end.
