{ The library form of a model (qxs_hmod): HModInit is called once the library's test-bench
  class is set; the host side of the library form has no counterpart on Linux yet. }
unit hmod;
{$mode delphi}
interface
uses em_str;

procedure HModInit;

implementation

var
  Ready: boolean = false;

procedure HModInit;
begin
  Ready := mainDevClass <> nil;
end;

end.
