unit u_Ramp_1; // Ramp

interface
uses WinTypes, WinProcs, SysUtils, Classes, Graphics
  ,qx_pdf, em_basic, em_var, em_behav, em_str, em_value
  ,em_glob, em_sim, em_interval, common

;

  type
    Ramp_1 =
    class (emDevice)
    public
      { phase variables }
      A_2: emParam; // A
      s_3: emOutput; // s
      x_4: emState; // x
      { local structure }
      { overrided methods }
      constructor Create(_xId: ansistring; _xG: emDevice; _xCMB: boolean); reintroduce;
      destructor  Destroy; override;
      procedure   VarInit; override;
    protected
      { algorithmic functions and procedures definition }
    end {Ramp_1};


  //****************************** main

  type
    __Ramp_1 = // main
    class (emMainBChart)
    public
      Running_6: emBChartNode;
      Start_7:  emTransition;
      constructor Create(D: emElement; G: emBChartNode); reintroduce;
      class function _New(D: emElement; G: emBChartNode): Pointer; override;
      destructor  Destroy; override;
    protected
      { local state variables }
      { local algorithmic functions an procedures }
    private
     _Ramp_1: Ramp_1;
    end {main};


    { B-Charts definitions }

    { continuous behaviors definitions }
    //****************************** Gen

    type
      Gen_5 = // Gen
      class (emCFunction)
      public
        constructor Create(D: emElement; G: emBChartNode); reintroduce;
        class function _New(D: emElement; G: emBChartNode): Pointer; override;
        destructor  Destroy; override;
        function    DiffEquToStr(i: integer): ansistring; override;
        function    AlgEquToStr(i: integer): ansistring; override;
      protected
        { local state variables }
        { local algorithmic functions an procedures }
        function _DE0_RP: double;
        function _AE0_RP: variant;
        procedure Formulas;
      private
       _Ramp_1: Ramp_1;
       _rs0: PDouble;
       _rs1: PDouble;
       _rs2: PDouble;
      end {Gen};



    implementation



        { algorithmic function and procedure body }

      { continuous behaviors bodies }
      //****************************** Gen


      function Gen_5_DE0_RR(R: PRealRefs): double;
      begin
        Result:=_Rd(R^[0]);
      end {Gen_5_DE0_RR};

      {$implicitexceptions off}
      constructor Gen_5.Create(D: emElement; G: emBChartNode);
      begin
        inherited Create(D,G);
        _Id:='Gen';
        _Ramp_1:=Ramp_1(Pointer(_Dev));
        _rs0:=_RealSlot(_Ramp_1.A_2.V);
        _rs1:=_RealSlot(_Ramp_1.s_3.V);
        _rs2:=_RealSlot(_Ramp_1.x_4.V);
        // local state variables creation
      try
      except
        on E: Exception do VarInitializationError(E.Message);
      end {try};
        _DEL.Add(emDEquation.CreateRefs(D,_Ramp_1.x_4,_DE0_RP,@Gen_5_DE0_RR,[_rs0]));
        AddEquation(emEquation.Create(D,_Ramp_1.s_3,_AE0_RP));
      end {Create};
      {$implicitexceptions on}

      class function Gen_5._New(D: emElement; G: emBChartNode): Pointer;
      begin
        Result:=Gen_5.Create(D,G);
      end {_New};

      destructor  Gen_5.Destroy;
      begin
        inherited Destroy;
      end {Destroy};

      { bodyes of the local functions and procedures }

      procedure  Gen_5.Formulas;
      begin
      end {Formulas};

      function  Gen_5.DiffEquToStr(i: integer): ansistring;
      begin
        case i of
        0: Result:='d( x )/dt = A';
        end {case};
      end {DiffEquToStr};

      function  Gen_5.AlgEquToStr(i: integer): ansistring;
      begin
        case i of
        0: Result:='0 = s-x';
        end {case};
      end {AlgEquToStr};

      function Gen_5._DE0_RP: double;
      begin
        Result:=_Rd(_rs0);
      end {_DE_RP};

      function Gen_5._AE0_RP: variant;
      begin
        Result:=(_Rd(_rs1)-_Rd(_rs2));
      end {_AE_RP};


    { B-Charts bodies }
    //****************************** main

    constructor __Ramp_1.Create(D: emElement; G: emBChartNode);
    begin
      inherited Create(D,G);
      _Id:='main';
      _Ramp_1:=Ramp_1(Pointer(_Dev));
      Running_6:=emBChartNode.Create('Running','',_Me,Gen_5);
      Running_6.P0.X:=40; Running_6.P0.Y:=40; Running_6.H:=20; Running_6.W:=62;
      Running_6.Pnm.X:=10; Running_6.Pnm.Y:=3;
      _BNL.Add(Running_6);
      Start_7:=emTransition.Create('Start',Init_,Running_6);
      _BTL.Add(Start_7);
      // local state variables creation
    try
    except
      on E: Exception do VarInitializationError(E.Message);
    end {try};
    end {Create};

    class function __Ramp_1._New(D: emElement; G: emBChartNode): Pointer;
    begin
      Result:=__Ramp_1.Create(D,G);
    end {_New};

    destructor  __Ramp_1.Destroy;
    begin
      Running_6.Free;
      Start_7.Free;
      inherited Destroy;
    end {Destroy};

    { bodyes of the local functions and procedures }



  // ********************************************

  constructor Ramp_1.Create(_xId: ansistring; _xG: emDevice; _xCMB: boolean);
  begin
    inherited Create(_xId,_xG,false);
    _HC:=0; _WC:=0;
    _P0C.X:=0; _P0C.Y:=0;
    _Comm:='ramp source s = A*t, through an algebraic equation';
  try // constants initialization
    // phase variables initialization
    x_4:=emState.Create('x',emDouble.Create(0.0E0),'',_Me);
    s_3:=emOutput.Create('s',emDouble.Create(0.0E0),'',_Me);
    s_3.Side:=0; s_3.Disp:=0; s_3.Pnm.X:=0; s_3.Pnm.Y:=0;
    A_2:=emParam.Create('A',emDouble.Create(1.0E0),'',_Me);
    _SPL.Add(A_2);
    _IOL.Add(s_3);
    _SPL.Add(x_4);
  except
    on E: Exception do VarInitializationError(E.Message);
  end {try};
    if _xCMB then _mainBC:=emBChart(__Ramp_1._New(_Me,nil));
  end {Create};

  destructor  Ramp_1.Destroy;
  begin
    inherited Destroy;
  end {Destroy};

  procedure   Ramp_1.VarInit;
  begin
    inherited VarInit;
    _RealSlot(s_3.V)^:=0.0E0;
    _RealSlot(x_4.V)^:=0.0E0;
    s_3.isIndependent:=false;
    x_4.isIndependent:=false;
  end {VarInit};


initialization



finalization


end.
