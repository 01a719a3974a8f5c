{ The small parts every element of a model is built of: the lists of a chart's nodes and
  transitions and of a behaviour's equations (emList: items kept in order as they outgrow the
  object, found by IndexOf, taken out by Remove, the list empty lists share refusing an item and
  outliving a Free (AddToOwn takes a list of its own), an index out of range refused, a list made
  where a freed one lay empty), the actual parameters given to an instance (a parameter takes the
  value given under its name in any case, a name given again replaces its value, many names beyond
  the few held in the object), a polyline's points copied, and a node's comment as a value. Prints
  "elements: all checks passed", else each failure, and exits with 1. }
program elements;
{$mode delphi}
uses SysUtils, Classes, Types, em_basic, em_value, em_var, em_behav;

var
  Failures: integer = 0;

procedure Fail(const What: ansistring);
begin
  Inc(Failures);
  WriteLn(What);
end;

procedure CheckList;
var
  L: emList;
  Items: array[0..40] of integer;
  K, Want: integer;
  Refused: boolean;
begin
  L := emList.Create;
  if (L.Count <> 0) or (L.IndexOf(@Items[0]) <> -1) then Fail('a new list is not empty');
  for K := 0 to High(Items) do
    if L.Add(@Items[K]) <> K then Fail('item ' + IntToStr(K) + ' added in another place');
  if L.Count <> Length(Items) then Fail('the list counts ' + IntToStr(L.Count) + ' items');
  for K := 0 to High(Items) do
  begin
    if L[K] <> @Items[K] then Fail('item ' + IntToStr(K) + ' moved');
    if L.List^[K] <> @Items[K] then Fail('item ' + IntToStr(K) + ' moved in List');
    if L.IndexOf(@Items[K]) <> K then Fail('item ' + IntToStr(K) + ' found elsewhere');
  end;
  L.Add(@Items[3]);
  if L.IndexOf(@Items[3]) <> 3 then Fail('IndexOf does not give the first place');
  for K := -1 to 0 do
  begin
    Refused := false;
    try
      if K < 0 then L[K] else L[L.Count];
    except
      on E: EListError do Refused := true;
    end;
    if not Refused then Fail('an index out of range was not refused');
  end;
  L.Free;
  { A list made where a freed one lay starts empty. }
  L := emList.Create;
  L.Add(@Items[0]);
  L.Add(@Items[1]);
  L.Free;
  L := emList.Create;
  if (L.Count <> 0) or (L.IndexOf(@Items[0]) <> -1) then
    Fail('a list made where a freed one lay holds ' + IntToStr(L.Count) + ' items');
  L.Free;
  { The list that empty lists share refuses an item, and stays empty. }
  Refused := false;
  try
    SharedEmptyList.Add(@Items[0]);
  except
    on E: EListError do Refused := true;
  end;
  if not Refused or (SharedEmptyList.Count <> 0) or not SharedEmptyList.Shared then
    Fail('the shared empty list took an item');
  L := emList.Create;
  if L.Shared then Fail('a list of its own is taken for the shared one');
  L.Free;
  { Freed by an element that never took its own, the shared list stays; an element adding to it
    takes a list of its own and leaves the shared one empty. }
  L := SharedEmptyList;
  L.Free;
  L := emList.Create;
  if (SharedEmptyList = L) or not SharedEmptyList.Shared then
    Fail('the shared empty list was freed');
  L.Free;
  L := SharedEmptyList;
  AddToOwn(L, @Items[0]);
  if (L = SharedEmptyList) or (L.Count <> 1) or (L[0] <> @Items[0]) or
     (SharedEmptyList.Count <> 0) then
    Fail('AddToOwn did not take a list of its own');
  AddToOwn(L, @Items[1]);
  if (L.Count <> 2) or (L[1] <> @Items[1]) then Fail('AddToOwn did not add to the list it took');
  L.Free;
  { Items taken out (inside the object and beyond it): the first occurrence goes, the others
    keep their order; an item not held is no fault. }
  for Want := 3 to 6 do
  begin
    L := emList.Create;
    for K := 0 to Want - 1 do L.Add(@Items[K]);
    L.Add(@Items[1]);
    if L.Remove(@Items[1]) <> 1 then Fail('Remove does not give the first place');
    if L.Remove(@Items[0]) <> 0 then Fail('the first item is not found');
    if L.Remove(@Items[Want]) <> -1 then Fail('an item not held is found');
    if L.Count <> Want - 1 then Fail('a list of ' + IntToStr(Want) + ' counts ' + IntToStr(L.Count));
    for K := 0 to Want - 3 do
      if L[K] <> @Items[K + 2] then Fail('item ' + IntToStr(K + 2) + ' out of order after Remove');
    if L[Want - 2] <> @Items[1] then Fail('the later occurrence was taken out');
    L.Free;
  end;
end;

{ Parameter Name of a device given Given (name = value pairs) as its actual parameters: the
  value its parameter takes, default 0. }
function ParamValue(const Given: array of ansistring; const Name: ansistring): double;
var
  D: emElement;
  P: emParam;
  K: integer;
begin
  for K := 0 to High(Given) div 2 do
    emParam.Redefine(Given[2 * K], emDouble.Create(StrToFloat(Given[2 * K + 1])));
  D := emElement.Create;
  D._Redef := TakeRedefinitions;
  P := emParam.Create(Name, emDouble.Create(0.0), '', D);
  Result := P.V.V;
  P.Free;
  D.Free;
end;

procedure CheckRedefinitions;
type
  TCase = record
    Given: array of ansistring;
    Name: ansistring;
    Want: double;
  end;
const
  Many: array[0..19] of ansistring = ('p1', '1', 'p2', '2', 'p3', '3', 'p4', '4', 'p5', '5',
    'p6', '6', 'p7', '7', 'p8', '8', 'p9', '9', 'p10', '10');
var
  Cases: array of TCase;
  K: integer;
  Got: double;

  procedure Add(const Given: array of ansistring; const Name: ansistring; Want: double);
  var
    J: integer;
  begin
    SetLength(Cases, Length(Cases) + 1);
    SetLength(Cases[High(Cases)].Given, Length(Given));
    for J := 0 to High(Given) do Cases[High(Cases)].Given[J] := Given[J];
    Cases[High(Cases)].Name := Name;
    Cases[High(Cases)].Want := Want;
  end;

begin
  Add(['a', '1.5'], 'a', 1.5);
  Add(['a', '1.5'], 'k', 0);
  Add(['Gain', '2'], 'gAIN', 2);
  Add(['k', '3', 'c', '4'], 'c', 4);
  { Given again under another case: the later value stands. }
  Add(['rate', '1', 'RATE', '7'], 'Rate', 7);
  Add(['x1', '1', '_x', '2'], '_X', 2);
  Add(Many, 'p10', 10);
  Add(Many, 'P6', 6);
  Add(Many, 'p11', 0);
  for K := 0 to High(Cases) do
  begin
    Got := ParamValue(Cases[K].Given, Cases[K].Name);
    if Got <> Cases[K].Want then
      Fail('parameter ' + Cases[K].Name + ' of case ' + IntToStr(K) + ' takes ' +
           FloatToStr(Got) + ', not ' + FloatToStr(Cases[K].Want));
  end;
end;

{ Names told apart as the code page's comparison tells them, whatever their first letters. }
procedure CheckNamesAsTheCodePageTellsThem;
const
  Names: array[0..7] of ansistring = ('a', 'A', 'b', '_a', #$C0#$E1, #$E0#$E1, '1', 'ab');
var
  R: emRedefinitions;
  K, J, Want: integer;
begin
  for K := 0 to High(Names) do
  begin
    R := emRedefinitions.Create;
    R.Put(Names[K], nil);
    for J := 0 to High(Names) do
    begin
      if AnsiCompareText(Names[K], Names[J]) = 0 then Want := 0 else Want := -1;
      if R.IndexOf(Names[J]) <> Want then
        Fail('name ' + IntToStr(J) + ' looked for among name ' + IntToStr(K) + ' is found at ' +
             IntToStr(R.IndexOf(Names[J])));
    end;
    R.Free;
  end;
end;

procedure CheckPointsAndComment;
var
  L: emLink;
  Chart: emMainBChart;
  N: emBChartNode;
  Pts: array[0..2] of TPoint;
  Shared: TPoints;
  T: emTransition;
begin
  Pts[0] := Point(1, 2);
  Pts[1] := Point(3, 4);
  Pts[2] := Point(-5, 6);
  L := emLink.Create(nil, nil);
  L.SetPoints(Pts);
  Pts[1] := Point(0, 0);
  if (Length(L.Points) <> 3) or (L.Points[1].X <> 3) or (L.Points[2].X <> -5) or
     (L.Points[2].Y <> 6) then
    Fail('a link''s points are not a copy of those given');
  { The points are a dynamic array like any other: one shared and then grown is copied first,
    the link's own staying as they were. }
  Shared := L.Points;
  SetLength(Shared, 5);
  Shared[0] := Point(9, 9);
  if (Length(L.Points) <> 3) or (L.Points[0].X <> 1) or (High(Shared) <> 4) or
     (Shared[2].Y <> 6) then
    Fail('a link''s points shared with another array change with it');
  Shared := nil;
  L.SetPoints([Point(7, 8), Point(10, 11)]);
  if (Length(L.Points) <> 2) or (L.Points[0].X <> 7) or (L.Points[1].Y <> 11) then
    Fail('a link''s points given again are not those given');
  L.SetPoints([]);
  if Length(L.Points) <> 0 then Fail('a link keeps points when given none');
  L.Free;
  Chart := emMainBChart.Create(nil, nil);
  N := emBChartNode.Create('Run', 'runs', Chart, nil);
  if N.Comm.V <> 'runs' then Fail('a node''s comment reads ' + string(N.Comm.V));
  N.Comm.V := 'walks';
  if N.Comm.V <> 'walks' then Fail('a node''s comment set reads ' + string(N.Comm.V));
  T := emTransition.Create('Go', N, N);
  T.SetPoints([Point(67, 90)]);
  if (Length(T.Points) <> 1) or (T.Points[0].X <> 67) or (T.Points[0].Y <> 90) then
    Fail('a transition''s points are not those given');
  T.Free;
  N.Free;
  Chart.Free;
end;

begin
  CheckList;
  CheckRedefinitions;
  CheckNamesAsTheCodePageTellsThem;
  CheckPointsAndComment;
  if Failures = 0 then
    WriteLn('elements: all checks passed')
  else
    Halt(1);
end.
