unit u_Gain_8; // Gain

interface
uses WinTypes, WinProcs, SysUtils, Classes, Graphics
  ,qx_pdf, em_basic, em_var, em_behav, em_str, em_value
  ,em_glob, em_sim, em_interval, common

;

  type
    Gain_8 =
    class (emDevice)
    public
      { phase variables }
      K_9: emParam; // K
      u_10: emInput; // u
      y_11: emOutput; // y
      { local structure }
      { overrided methods }
      constructor Create(_xId: ansistring; _xG: emDevice; _xCMB: boolean); reintroduce;
      destructor  Destroy; override;
      procedure   VarInit; override;
    protected
      { algorithmic functions and procedures definition }
    end {Gain_8};


  //****************************** main

  type
    __Gain_8 = // main
    class (emMainBChart)
    public
      Running_13: emBChartNode;
      Start_14:  emTransition;
      constructor Create(D: emElement; G: emBChartNode); reintroduce;
      class function _New(D: emElement; G: emBChartNode): Pointer; override;
      destructor  Destroy; override;
    protected
      { local state variables }
      { local algorithmic functions an procedures }
    private
     _Gain_8: Gain_8;
    end {main};


    { B-Charts definitions }

    { continuous behaviors definitions }
    //****************************** Calc

    type
      Calc_12 = // Calc
      class (emCFunction)
      public
        constructor Create(D: emElement; G: emBChartNode); reintroduce;
        class function _New(D: emElement; G: emBChartNode): Pointer; override;
        destructor  Destroy; override;
        function    FormulaToStr(i: integer): ansistring; override;
      protected
        { local state variables }
        { local algorithmic functions an procedures }
        procedure Formulas;
        procedure Formula_0;
      private
       _Gain_8: Gain_8;
      end {Calc};



    implementation



        { algorithmic function and procedure body }

      { continuous behaviors bodies }
      //****************************** Calc


      {$implicitexceptions off}
      constructor Calc_12.Create(D: emElement; G: emBChartNode);
      begin
        inherited Create(D,G);
        _Id:='Calc';
        _Gain_8:=Gain_8(Pointer(_Dev));
        // local state variables creation
      try
      except
        on E: Exception do VarInitializationError(E.Message);
      end {try};
        AddInOutFormula(_Gain_8.y_11,Formula_0,[_Gain_8.u_10]);
      end {Create};
      {$implicitexceptions on}

      class function Calc_12._New(D: emElement; G: emBChartNode): Pointer;
      begin
        Result:=Calc_12.Create(D,G);
      end {_New};

      destructor  Calc_12.Destroy;
      begin
        inherited Destroy;
      end {Destroy};

      { bodyes of the local functions and procedures }

      procedure Calc_12.Formula_0;
      begin
        _Fi:=0;
        _Gain_8.y_11.V.V := _Gain_8.K_9.V.V*_Gain_8.u_10.V.V;
        _Fi:=-1;
      end {Formula_0};

      procedure  Calc_12.Formulas;
      begin
      end {Formulas};

      function  Calc_12.FormulaToStr(i: integer): ansistring;
      begin
        case i of
        0: Result:='y = K*u';
        end {case};
      end {FormulaToStr};


    { B-Charts bodies }
    //****************************** main

    constructor __Gain_8.Create(D: emElement; G: emBChartNode);
    begin
      inherited Create(D,G);
      _Id:='main';
      _Gain_8:=Gain_8(Pointer(_Dev));
      Running_13:=emBChartNode.Create('Running','',_Me,Calc_12);
      Running_13.P0.X:=40; Running_13.P0.Y:=40; Running_13.H:=20; Running_13.W:=62;
      Running_13.Pnm.X:=10; Running_13.Pnm.Y:=3;
      _BNL.Add(Running_13);
      Start_14:=emTransition.Create('Start',Init_,Running_13);
      _BTL.Add(Start_14);
      // local state variables creation
    try
    except
      on E: Exception do VarInitializationError(E.Message);
    end {try};
    end {Create};

    class function __Gain_8._New(D: emElement; G: emBChartNode): Pointer;
    begin
      Result:=__Gain_8.Create(D,G);
    end {_New};

    destructor  __Gain_8.Destroy;
    begin
      Running_13.Free;
      Start_14.Free;
      inherited Destroy;
    end {Destroy};

    { bodyes of the local functions and procedures }



  // ********************************************

  constructor Gain_8.Create(_xId: ansistring; _xG: emDevice; _xCMB: boolean);
  begin
    inherited Create(_xId,_xG,false);
    _HC:=0; _WC:=0;
    _P0C.X:=0; _P0C.Y:=0;
    _Comm:='static gain y = K*u';
  try // constants initialization
    // phase variables initialization
    y_11:=emOutput.Create('y',emDouble.Create(0.0E0),'',_Me);
    y_11.Side:=0; y_11.Disp:=0; y_11.Pnm.X:=0; y_11.Pnm.Y:=0;
    u_10:=emInput.Create('u',emDouble.Create(0.0E0),'',_Me);
    u_10.Side:=0; u_10.Disp:=0; u_10.Pnm.X:=0; u_10.Pnm.Y:=0;
    K_9:=emParam.Create('K',emDouble.Create(1.0E0),'',_Me);
    _SPL.Add(K_9);
    _IOL.Add(u_10);
    _IOL.Add(y_11);
  except
    on E: Exception do VarInitializationError(E.Message);
  end {try};
    if _xCMB then _mainBC:=emBChart(__Gain_8._New(_Me,nil));
  end {Create};

  destructor  Gain_8.Destroy;
  begin
    inherited Destroy;
  end {Destroy};

  procedure   Gain_8.VarInit;
  begin
    inherited VarInit;
    _RealSlot(u_10.V)^:=0.0E0;
    _RealSlot(y_11.V)^:=0.0E0;
    y_11.isIndependent:=false;
  end {VarInit};


initialization



finalization


end.
