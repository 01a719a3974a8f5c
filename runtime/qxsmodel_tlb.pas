{ The type library of a model program built as an automation server (the project option
  "IQXSAuto"): the identities an automation client finds the model by. This platform has no
  registry of automation servers (qxs_auto says so when the model is asked to register), so the
  library carries only these identities, and the type library resource the program links (its
  resource line for "*.TLB") is empty. }
unit qxsModel_TLB;
{$mode delphi}
interface

const
  qxsModelMajorVersion = 1;
  qxsModelMinorVersion = 0;
  LIBID_qxsModel: TGUID = '{3327DE59-DFBA-4F1D-8734-6C9A84C39B15}';
  IID_IqxsModel: TGUID = '{904573E9-4582-4651-A843-33E797CA5094}';
  CLASS_qxsModel: TGUID = '{B72B507E-9892-4D31-B932-B8B810EE7D7B}';

implementation

end.
