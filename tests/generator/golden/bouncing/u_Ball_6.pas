unit u_Ball_6; // Ball

interface
uses WinTypes, WinProcs, SysUtils, Classes, Graphics
  ,qx_pdf, em_basic, em_var, em_behav, em_str, em_value
  ,em_glob, em_sim, em_interval, common

;

  type
    Ball_6 =
    class (emDevice)
    public
      { phase variables }
      k_7: emParam; // k
      y_8: emOutput; // y
      En_9: emOutput; // En
      v_10: emState; // v
      n_11: emState; // n
      { local structure }
      { overrided methods }
      constructor Create(_xId: ansistring; _xG: emDevice; _xCMB: boolean); reintroduce;
      destructor  Destroy; override;
      procedure   VarInit; override;
    protected
      { algorithmic functions and procedures definition }
    end {Ball_6};


  //****************************** main

  type
    __Ball_6 = // main
    class (emMainBChart)
    public
      Flying_13: emBChartNode;
      Start_14:  emTransition;
      Bounce_15:  emTransition;
      constructor Create(D: emElement; G: emBChartNode); reintroduce;
      class function _New(D: emElement; G: emBChartNode): Pointer; override;
      destructor  Destroy; override;
    protected
      { local state variables }
      { local algorithmic functions an procedures }
      function Bounce_15when: boolean;
      function Bounce_15when_c1: double;
      function Bounce_15when_c1_b: TIv;
      function Bounce_15when_c2: double;
      function Bounce_15when_c2_b: TIv;
      procedure Bounce_15actions;
    private
     _Ball_6: Ball_6;
    end {main};


    { B-Charts definitions }

    { continuous behaviors definitions }
    //****************************** Fly

    type
      Fly_12 = // Fly
      class (emCFunction)
      public
        constructor Create(D: emElement; G: emBChartNode); reintroduce;
        class function _New(D: emElement; G: emBChartNode): Pointer; override;
        destructor  Destroy; override;
        function    FormulaToStr(i: integer): ansistring; override;
        function    DiffEquToStr(i: integer): ansistring; override;
      protected
        { local state variables }
        { local algorithmic functions an procedures }
        function _DE0_RP: double;
        function _DE1_RP: double;
        procedure Formulas;
      private
       _Ball_6: Ball_6;
       _rs0: PDouble;
      end {Fly};



    implementation



        { algorithmic function and procedure body }

      { continuous behaviors bodies }
      //****************************** Fly


      function Fly_12_DE0_RR(R: PRealRefs): double;
      begin
        Result:=_Rd(R^[0]);
      end {Fly_12_DE0_RR};

      {$implicitexceptions off}
      constructor Fly_12.Create(D: emElement; G: emBChartNode);
      begin
        inherited Create(D,G);
        _Id:='Fly';
        _Comm:='free flight...';
        _Ball_6:=Ball_6(Pointer(_Dev));
        _rs0:=_RealSlot(_Ball_6.v_10.V);
        // local state variables creation
      try
      except
        on E: Exception do VarInitializationError(E.Message);
      end {try};
        _DEL.Add(emDEquation.CreateRefs(D,_Ball_6.y_8,_DE0_RP,@Fly_12_DE0_RR,[_rs0]));
        _DEL.Add(emDEquation.CreateReal(D,_Ball_6.v_10,_DE1_RP));
        _SBS:=Formulas;
      end {Create};
      {$implicitexceptions on}

      class function Fly_12._New(D: emElement; G: emBChartNode): Pointer;
      begin
        Result:=Fly_12.Create(D,G);
      end {_New};

      destructor  Fly_12.Destroy;
      begin
        inherited Destroy;
      end {Destroy};

      { bodyes of the local functions and procedures }

      procedure  Fly_12.Formulas;
      begin
        _Fi:=0;
        _Ball_6.En_9.V.V := energy_2(_Ball_6.y_8.V.V,_Ball_6.v_10.V.V);
        _Fi:=-1;
      end {Formulas};

      function  Fly_12.FormulaToStr(i: integer): ansistring;
      begin
        case i of
        0: Result:='En = energy(y,v)';
        end {case};
      end {FormulaToStr};

      function  Fly_12.DiffEquToStr(i: integer): ansistring;
      begin
        case i of
        0: Result:='d( y )/dt = v';
        1: Result:='d( v )/dt = -g';
        end {case};
      end {DiffEquToStr};

      function Fly_12._DE0_RP: double;
      begin
        Result:=_Rd(_rs0);
      end {_DE_RP};

      function Fly_12._DE1_RP: double;
      begin
        Result:=(-_Real(g_1));
      end {_DE_RP};


    { B-Charts bodies }
    //****************************** main

    constructor __Ball_6.Create(D: emElement; G: emBChartNode);
    begin
      inherited Create(D,G);
      _Id:='main';
      _Ball_6:=Ball_6(Pointer(_Dev));
      Flying_13:=emBChartNode.Create('Flying','',_Me,Fly_12);
      Flying_13.P0.X:=40; Flying_13.P0.Y:=40; Flying_13.H:=20; Flying_13.W:=62;
      Flying_13.Pnm.X:=10; Flying_13.Pnm.Y:=3;
      _BNL.Add(Flying_13);
      Start_14:=emTransition.Create('Start',Init_,Flying_13);
      Start_14.SetPoints([Point(10,30),Point(40,50)]);
      _BTL.Add(Start_14);
      Bounce_15:=emTransition.Create('Bounce',Flying_13,Flying_13);
      Bounce_15.SetPoints([Point(120,50),Point(120,90)]);
      _BTL.Add(Bounce_15);
      Bounce_15.CE:=self.Bounce_15when;
      Bounce_15.CondText[0]:='(y<=0.0) and (v<0.0)';
      Bounce_15.AddCrossing(0,14,self.Bounce_15when_c1);
      Bounce_15.AddCrossing(0,9,self.Bounce_15when_c2);
      Bounce_15.SetCrossingBound(0,1,self.Bounce_15when_c1_b);
      Bounce_15.SetCrossingBound(0,2,self.Bounce_15when_c2_b);
      Bounce_15.Followed[0]:=true;
      Bounce_15.A:=self.Bounce_15actions;
      // local state variables creation
    try
    except
      on E: Exception do VarInitializationError(E.Message);
    end {try};
      Bounce_15.CrossingReads(0,1,_Ball_6.y_8,nil,0.0E0);
      Bounce_15.CrossingReads(0,2,_Ball_6.v_10,nil,0.0E0);
    end {Create};

    class function __Ball_6._New(D: emElement; G: emBChartNode): Pointer;
    begin
      Result:=__Ball_6.Create(D,G);
    end {_New};

    destructor  __Ball_6.Destroy;
    begin
      Flying_13.Free;
      Start_14.Free;
      Bounce_15.Free;
      inherited Destroy;
    end {Destroy};

    { bodyes of the local functions and procedures }


    function __Ball_6.Bounce_15when: boolean;
    begin
      Result:=(_Ball_6.y_8.V.V<=0.0E0) and (_Ball_6.v_10.V.V<0.0E0);
    end {Bounce_15when};

    function __Ball_6.Bounce_15when_c1: double;
    begin
      Result:=(_Rd(_RealSlot(_Ball_6.y_8.V)))-(0.0E0);
    end {Bounce_15when_c1};

    function __Ball_6.Bounce_15when_c1_b: TIv;
    begin
      Result:=(IvVar(_Ball_6.y_8))-(Iv(0.0E0,0.0E0));
    end {Bounce_15when_c1_b};

    function __Ball_6.Bounce_15when_c2: double;
    begin
      Result:=(_Rd(_RealSlot(_Ball_6.v_10.V)))-(0.0E0);
    end {Bounce_15when_c2};

    function __Ball_6.Bounce_15when_c2_b: TIv;
    begin
      Result:=(IvVar(_Ball_6.v_10))-(Iv(0.0E0,0.0E0));
    end {Bounce_15when_c2_b};

    procedure __Ball_6.Bounce_15actions;
    begin
      ActionText:='v:=-k*v;';
      _Ball_6.v_10.V.V:=-(_Ball_6.k_7.V.V*_Ball_6.v_10.V.V);
      ActionText:='n:=n+1;';
      _Ball_6.n_11.V.V:=_Ball_6.n_11.V.V+1;
      ActionText:='';
    end {Bounce_15actions};


  // ********************************************

  constructor Ball_6.Create(_xId: ansistring; _xG: emDevice; _xCMB: boolean);
  begin
    inherited Create(_xId,_xG,false);
    _HC:=40; _WC:=40;
    _P0C.X:=0; _P0C.Y:=0;
    _Comm:='A ball falling under gravity and bouncing on the floor';
  try // constants initialization
    // phase variables initialization
    v_10:=emState.Create('v',emDouble.Create(0.0E0),'vertical velocity',_Me);
    n_11:=emState.Create('n',emInteger.Create(0),'number of bounces',_Me);
    En_9:=emOutput.Create('En',emDouble.Create(0.0E0),'',_Me);
    En_9.Side:=2; En_9.Disp:=0.666666666666667; En_9.Pnm.X:=10; En_9.Pnm.Y:=0;
    k_7:=emParam.Create('k',emDouble.Create(0.8E0),'coefficient of restitution',_Me);
    y_8:=emOutput.Create('y',emDouble.Create(10.0E0),'height',_Me);
    y_8.Side:=2; y_8.Disp:=0.333333333333333; y_8.Pnm.X:=10; y_8.Pnm.Y:=0;
    _SPL.Add(k_7);
    _IOL.Add(y_8);
    _IOL.Add(En_9);
    _SPL.Add(v_10);
    _SPL.Add(n_11);
  except
    on E: Exception do VarInitializationError(E.Message);
  end {try};
    if _xCMB then _mainBC:=emBChart(__Ball_6._New(_Me,nil));
  end {Create};

  destructor  Ball_6.Destroy;
  begin
    inherited Destroy;
  end {Destroy};

  procedure   Ball_6.VarInit;
  begin
    inherited VarInit;
    _RealSlot(y_8.V)^:=10.0E0;
    _RealSlot(En_9.V)^:=0.0E0;
    _RealSlot(v_10.V)^:=0.0E0;
    n_11.V.V:=0;
    y_8.isIndependent:=false;
    En_9.isIndependent:=false;
    v_10.isIndependent:=false;
  end {VarInit};


initialization



finalization


end.
