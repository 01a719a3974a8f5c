unit u_Amp2_15; // Amp2

interface
uses WinTypes, WinProcs, SysUtils, Classes, Graphics
  ,qx_pdf, em_basic, em_var, em_behav, em_str, em_value
  ,em_glob, em_sim, common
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
      constructor Create(_xId: ansistring; _xG: emDevice; _xCMB: boolean); override;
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
    _HC:=40; _WC:=40;
    _P0C:=Point(0,0);
    _Comm:='two gains in series';
    _Compound:=true;
  try // constants initialization
    // phase variables initialization
    inp_16:=emInput.Create('inp',emDouble.Create(Unassigned),'',self);
    inp_16.Side:=4; inp_16.Disp:=0.5; inp_16.Pnm:=Point(-19,0);
    outp_17:=emOutput.Create('outp',emDouble.Create(Unassigned),'',self);
    outp_17.Side:=2; outp_17.Disp:=0.5; outp_17.Pnm:=Point(10,0);
    _IOL.Add(inp_16);
    _IOL.Add(outp_17);
  except
    on E: Exception do VarInitializationError(E.Message);
  end {try};
    // local devices
  try
    emParam.Redefine('K',emDouble.Create(2.0));
    g1_18:=Gain_8.Create('g1',self,true);
    emParam.ResetRedefined;
    _LDL.Add(g1_18);
    g1_18._P0:=Point(20,20); g1_18._H:=40; g1_18._W:=40;
    g1_18._Pnm:=Point(0,-15);
    emParam.Redefine('K',emDouble.Create(3.0));
    g2_19:=Gain_8.Create('g2',self,true);
    emParam.ResetRedefined;
    _LDL.Add(g2_19);
    g2_19._P0:=Point(100,20); g2_19._H:=40; g2_19._W:=40;
    g2_19._Pnm:=Point(0,-15);
    // local links
    L1_20:=emLink.Create(inp_16,g1_18.u_10); _LLL.Add(L1_20);
    L2_21:=emLink.Create(g1_18.y_11,g2_19.u_10); _LLL.Add(L2_21);
    L3_22:=emLink.Create(g2_19.y_11,outp_17); _LLL.Add(L3_22);
    L3_22.SetPoints([Point(140,40),Point(180,40)]);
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
