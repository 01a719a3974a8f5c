{ The icon class that device classes with a picture use; a model without windows only keeps
  the handle. }
unit Graphics;
{$mode delphi}
interface
uses WinTypes;
type
  TIcon = class
  public
    Handle: HICON;
  end;
implementation
end.
