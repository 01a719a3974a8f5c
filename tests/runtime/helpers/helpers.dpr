{ Checks of the expression helpers of the run-time, called as generated text calls them.
  Prints each failure and ends with exit code 1 when any check failed. }
program helpers;
uses SysUtils, Variants, qx_pdf, em_glob;

var
  Failures: integer = 0;

procedure Check(Ok: boolean; const What: ansistring);
begin
  if not Ok then
  begin
    WriteLn('FAILED: ', What);
    Inc(Failures);
  end;
end;

procedure Near(A, B, Tol: double; const What: ansistring);
begin
  Check(Abs(A - B) <= Tol, What + ': ' + FloatText(A) + ' against ' + FloatText(B));
end;

type
  TCall = procedure;

{ Call raises an exception whose message starts with Msg. }
procedure Raises(Call: TCall; const Msg, What: ansistring);
begin
  try
    Call;
    Check(false, What + ' raises');
  except
    on E: Exception do
      Check(Pos(Msg, E.Message) = 1, What + ': ' + E.Message);
  end;
end;

{ Calls written as the generator writes them, with a wrong argument each. }
procedure NormOfNumber; begin norm2(2.0); end;
procedure SplineOutside;
begin
  interpol(ToVector([0,1,2,3,4]),ToVector([0,1,8,27,64]),5);
end;
procedure SplineUnequal; begin interpol(ToVector([0,1,2]),ToVector([0,1]),1); end;
procedure BlockBelow; begin submatrix(ToMatrix(2,2,[1,2,3,4]),3,1,1,1); end;
procedure ColumnZero; begin column(ToMatrix(2,2,[1,2,3,4]),0); end;
procedure NoTableFile; begin vectorfromfile('nothere.txt'); end;
procedure NoColumn; begin vectorfromfile('table.txt','y'); end;
procedure BadVectorItem; begin vectorfromfile('badtable.txt','x'); end;
procedure BadMatrixItem; begin matrixfromfile('badtable.txt'); end;

{ A routine shaped as the generator writes one with INTEGRAL(t, a*t, 0, 1, 1e-6) and
  ROOT(t, t*t - a, 0, 3, 1e-10): the function arguments are nested functions that read the
  variables through _p. }
function  area_1(a_2: double): double;
  var r_3: double;
    function ff0(const _x: double; const _p: variant): double;
    begin
      Result:=_p[0]*_x;
    end;
    function ff1(const _x: double; const _p: variant): double;
    begin
      Result:=_x*_x-_p[0];
    end;
    function ff2(const _x: double; const _p: variant): double;
    begin
      Result:=sqr(_x-2.5)+1;
    end;
begin
 try
  r_3 := integral([a_2],addr(ff0),0,1,1e-6);
  r_3 := r_3 + 10*root([a_2],addr(ff1),0,3,1e-10);
  r_3 := r_3 + 100*minfun(Unassigned,addr(ff2),0,4,1e-9);
  begin Result:=r_3; exit; end;
 except
  on emFunError do raise;
  on E: Exception do raise emFunError.Create('function  area: '+E.Message);
 end {try};
end {area};

{ FitByte, FitSmallint or FitInteger (Kind 'b', 's', 'i') of I given as an int64 (Form 0), a
  real (1) or a variant (2), as generated routines call them. }
function FitOf(Kind: char; Form: integer; I: int64): int64;
var
  X: double;
begin
  X := I;
  case Form of
    0: case Kind of
         'b': Result := FitByte(I);
         's': Result := FitSmallint(I);
       else Result := FitInteger(I);
       end;
    1: case Kind of
         'b': Result := FitByte(X);
         's': Result := FitSmallint(X);
       else Result := FitInteger(X);
       end;
  else
    case Kind of
      'b': Result := FitByte(variant(I));
      's': Result := FitSmallint(variant(I));
    else Result := FitInteger(variant(I));
    end;
  end;
end;

{ Each form of I fits Kind when Want is empty, else raises "Range check error: " + Want. }
procedure CheckFit(Kind: char; I: int64; const Want: ansistring);
var
  Form: integer;
  Got: int64;
  What: ansistring;
begin
  for Form := 0 to 2 do
  begin
    What := 'Fit ' + Kind + ' of ' + IntToStr(I) + ' (form ' + IntToStr(Form) + ')';
    try
      Got := FitOf(Kind, Form, I);
      Check((Want = '') and (Got = I), What + ' gives ' + IntToStr(Got));
    except
      on E: ERangeError do
        Check(E.Message = 'Range check error: ' + Want, What + ': ' + E.Message);
    end;
  end;
end;

procedure ByteOfAFraction; begin FitByte(2.5); end;
procedure ShortOfAFraction; begin FitSmallint(variant(-0.5)); end;

var
  M, V: variant;
begin
  { a = 4: integral of 4t over [0,1] is 2, the root of t^2 - 4 is 2, the minimum at 2.5. }
  { The minimum's place is found to about the square root of the machine precision. }
  Near(area_1(4.0), 2 + 10 * 2 + 100 * 2.5, 1e-5, 'integral, root and minfun through addr(ff)');
  Near(IfThenElseV(1 < 2, 3.0, 4.0), 3.0, 0, 'IfThenElseV');
  Near(realDegree(2.0, 0.5), Sqrt(2), 1e-15, 'realDegree');
  Near(realInIntDegree(2.0, -2), 0.25, 0, 'realInIntDegree');
  Check(intInIntDegree(3, 4) = 81, 'intInIntDegree');
  Check(sign(-3.5) = -1, 'sign');
  Near(d_Max([1.0, 7.5, -2.0]), 7.5, 0, 'd_Max');
  Check(i_Min([4, -2, 9]) = -2, 'i_Min');
  M := ZEROS(2, 3);
  Check((VarArrayHighBound(M, 1) = 2) and (VarArrayHighBound(M, 2) = 3), 'ZEROS bounds');
  SetMatrElem(M, 2, 3, 5.0);
  Near(MatrElem(M, 2, 3), 5.0, 0, 'SetMatrElem and MatrElem');
  V := V_ONES(3);
  Check(V_Size(V) = 3, 'V_Size');
  SetVectElem(V, 2, 4.0);
  Near(scalar(V, V), 1 + 16 + 1, 0, 'scalar');
  Near(vnorm2(V), Sqrt(18), 1e-15, 'vnorm2');
  Near(double(M_Multiply(M_Transpose(V), V)[1, 1]), 18, 0, 'M_Multiply of the transpose');
  M := eye(2);
  M[1, 2] := 2.0;
  Check(M_Equal(M_Multiply(M, inv(M)), eye(2)), 'inv');
  Near(norm1(M_Add(M, M)), 6, 0, 'M_Add and norm1');
  Check(M_Equal(row(M, 1), M_Transpose(column(M_Transpose(M), 1))), 'row and column');
  try
    VectElem(V, 4);
    Check(false, 'VectElem outside the vector raises');
  except
    on E: ERangeError do Check(Pos('Index out of bounds', E.Message) = 1, 'bounds message');
  end;
  { Matrix literals, row after row. }
  M := ToMatrix(2,3,[1,2.5,3,4,5,6]);
  Check((V_Size(M) = 2) and (size(M, 2) = 3) and (MatrElem(M, 2, 1) = 4) and
        (MatrElem(M, 1, 2) = 2.5), 'ToMatrix: ' + ValToString(M));
  V := ToVector([1,-2,area_1(4.0)]);
  Check((V_Size(V) = 3) and (size(V, 2) = 1) and (VectElem(V, 2) = -2), 'ToVector: ' + ValToString(V));
  Check(V_Size(ToMatrix(0,0,[])) = 0, 'the empty matrix');
  { A block reaching past the matrix is filled with 0, as in the workbench. }
  Check(M_Equal(submatrix(ToMatrix(2,2,[1,2,3,4]),2,2,2,2), ToMatrix(2,2,[4,0,0,0])),
        'submatrix past the last row and column');
  Raises(BlockBelow, 'submatrix: Invalid row index', 'submatrix below the matrix');
  Raises(ColumnZero, 'column: Invalid column index', 'column 0');
  { Norms and the spline by the numerical library: a cubic is its own spline. }
  Near(norm2(ToMatrix(2,2,[3,4,0,0])), 5, 1e-15, 'norm2');
  Near(normspectr(ToMatrix(2,2,[3,0,0,-4])), 4, 1e-14, 'normspectr');
  Near(norm_m(ToMatrix(2,2,[1,-2,3,0.5])), 6, 1e-15, 'norm_m');
  Near(interpol(ToVector([0,1,2,3,4]),ToVector([0,1,8,27,64]),2.5), 15.625, 1e-12, 'interpol');
  Raises(NormOfNumber, 'norm2: Operand is not a matrix', 'norm2 of a number');
  Raises(SplineOutside, 'Interpol: Argument is out of the function range of definition',
         'interpol outside the table');
  Raises(SplineUnequal, 'interpol: Operands have unequal dimensions', 'interpol of unequal vectors');
  { Table files: a header line, a column by name or number. }
  Check(M_Equal(vectorfromfile('table.txt','x'), ToVector([1,2])), 'vectorfromfile by name');
  Check(M_Equal(vectorfromfile('table.txt',2), ToVector([1,2])), 'vectorfromfile by number');
  Check(M_Equal(vectorfromfile('table.txt'), ToVector([0,1])), 'vectorfromfile, first column');
  Check(M_Equal(matrixfromfile('matrix.txt'), ToMatrix(2,3,[1,2,3,4,0,0])), 'matrixfromfile');
  Check(V_Size(matrixfromfile('empty.txt')) = 0, 'matrixfromfile of an empty file');
  Raises(NoTableFile, 'VectorFromFile: File not found nothere.txt', 'a missing table file');
  Raises(NoColumn, 'VectorFromFile: Column not found y', 'a missing column');
  Raises(BadVectorItem, 'VectorFromFile: Invalid table element badtable.txt [3,2]',
         'a bad vector item');
  Raises(BadMatrixItem, 'MatrixFromFile: Invalid table element badtable.txt [3,2]',
         'a bad matrix item');
  { The integer types of generated routines: the ends of each range fit, the next value out
    is a range error naming the type. }
  CheckFit('b', 0, '');
  CheckFit('b', 255, '');
  CheckFit('b', 256, '256 does not fit a byte (0 .. 255)');
  CheckFit('b', -1, '-1 does not fit a byte (0 .. 255)');
  CheckFit('s', -32768, '');
  CheckFit('s', 32767, '');
  CheckFit('s', 32768, '32768 does not fit a short (-32768 .. 32767)');
  CheckFit('s', -32769, '-32769 does not fit a short (-32768 .. 32767)');
  CheckFit('i', -2147483648, '');
  CheckFit('i', 2147483647, '');
  CheckFit('i', 2147483648, '2147483648 does not fit an integer');
  CheckFit('i', -2147483649, '-2147483649 does not fit an integer');
  Raises(ByteOfAFraction, 'Range check error: 2.5 does not fit a byte (0 .. 255)',
         'a real that is no whole number into a byte');
  Raises(ShortOfAFraction, 'Range check error: -0.5 does not fit a short (-32768 .. 32767)',
         'a variant real that is no whole number into a short');
  M_Checking := false;
  V := V_ZEROS(2);
  Check(ValToString(V) = '[0; 0]', 'ValToString of a vector: ' + ValToString(V));
  if Failures > 0 then Halt(1);
  WriteLn('helpers: all checks passed');
end.
