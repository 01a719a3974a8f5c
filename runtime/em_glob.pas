{ Globals of an executable model: the model title, the model time, the exception classes and
  the error routines the generated constructors call. }
unit em_glob;
{$mode delphi}
interface
uses SysUtils;

type
  { Raised by generated routines: "function  <name>: <cause>" wraps any other exception once. }
  emFunError = class(Exception);

  { A failure of the run itself; Element names the model element, Time the model time. }
  emRunError = class(Exception)
  public
    Element: ansistring;
    Time: double;
    constructor CreateAt(const AElement: ansistring; ATime: double; const AMsg: ansistring);
  end;

var
  ModTitle: ansistring = '';
  { The model time of the value being computed. }
  ModelTime: double = 0.0;

procedure VarInitializationError(const Msg: ansistring);
procedure LocStrInitError(const Msg: ansistring);

{ TIME of the expression language: the model time (units that name this one after SysUtils
  see it in place of the time of day). }
function Time: double;
{ LOCALTIME: the local clock, in seconds since midnight. }
function LocalTime: double;

{ Locale-independent text of a real: up to 15 significant digits, "." as separator. }
function FloatText(X: double): ansistring;

implementation

constructor emRunError.CreateAt(const AElement: ansistring; ATime: double; const AMsg: ansistring);
begin
  inherited Create(AMsg);
  Element := AElement;
  Time := ATime;
end;

procedure VarInitializationError(const Msg: ansistring);
begin
  raise emRunError.CreateAt('', ModelTime, 'Variable initialization error: ' + Msg);
end;

procedure LocStrInitError(const Msg: ansistring);
begin
  raise emRunError.CreateAt('', ModelTime, 'Local structure initialization error: ' + Msg);
end;

function Time: double;
begin
  Result := ModelTime;
end;

function LocalTime: double;
begin
  Result := Frac(SysUtils.Now) * 86400.0;
end;

var
  Fmt: TFormatSettings;

function FloatText(X: double): ansistring;
begin
  Result := FloatToStrF(X, ffGeneral, 15, 0, Fmt);
end;

initialization
  Fmt := DefaultFormatSettings;
  Fmt.DecimalSeparator := '.';
  Fmt.ThousandSeparator := #0;
end.
