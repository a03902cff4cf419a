#!/usr/bin/python3
"""Writes function_cases.txt: a small sheet of fixture cells and formulas of the built-in
function families, with the values two independent spreadsheets compute for them.

Run once (Debian's python3-openpyxl, gnumeric and libreoffice-calc-nogui):
    /usr/bin/python3 sheet/formula/tests/data/make_function_cases.py
It writes the formulas into a workbook, recalculates it with
    ssconvert --recalc cases.xlsx gnumeric.xlsx
    soffice --headless --convert-to xlsx --outdir lo cases.xlsx
and reads both results back. Where this engine's rules give another value on purpose, the case
says which value and why; the test checks the engine against that value, otherwise against
the value the oracles agree on (or either, when they differ and say so)."""

import os
import subprocess
import sys
import tempfile

import datetime

import openpyxl
from openpyxl.utils.datetime import to_excel

HERE = os.path.dirname(os.path.abspath(__file__))

# Fixture cells of sheet Data: (cell, kind, value); kinds n number, s text, b boolean,
# e error (written as a formula that makes it), E the empty text (written as ="").
CELLS = [
    ("A1", "n", 5), ("A2", "n", 10), ("A3", "s", "12"), ("A4", "n", 15),
    ("B1", "n", 1), ("B2", "s", "3"), ("B3", "b", True), ("B4", "e", "#N/A"),
    ("C1", "s", "a"), ("C2", "s", "A"), ("C3", "s", "b"), ("C4", "s", "c"), ("C5", "s", "a*"),
    ("D1", "s", "10"), ("D2", "n", 10), ("D3", "s", "abc"), ("D4", "e", "#DIV/0!"), ("D5", "E", ""),
    ("E1", "n", 0.1), ("E2", "n", 0.2), ("E3", "n", 0.3), ("E4", "n", -5), ("E5", "n", -3),
    ("E6", "n", 0),
    # A database in F1:H6 and criteria ranges beside it.
    ("F1", "s", "Name"), ("G1", "s", "Age"), ("H1", "s", "Score"),
    ("F2", "s", "ann"), ("G2", "n", 30), ("H2", "n", 10),
    ("F3", "s", "bob"), ("G3", "n", 40), ("H3", "n", 20),
    ("F4", "s", "cy"), ("G4", "n", 50), ("H4", "s", "x"),
    ("F5", "s", "dee"), ("G5", "n", 30), ("H5", "b", True),
    ("F6", "s", "ed"), ("G6", "n", 60),
    ("J1", "s", "Age"), ("J2", "s", ">35"),
    ("K1", "s", "Age"), ("K2", "s", ">100"),
    ("L1", "s", "Age"), ("M1", "s", "Score"), ("L2", "n", 30), ("M2", "s", ">5"), ("L3", "s", ">55"),
    ("N1", "s", "age"),
    ("O1", "s", "Nothing"), ("O2", "s", "x"),
    ("W1", "s", "name"), ("W2", "s", "BOB"),
    # A lookup table, a row whose result cell is missing, cash flows.
    ("P1", "n", 1), ("Q1", "s", "a"), ("P2", "n", 2), ("Q2", "s", "b"), ("P3", "n", 3), ("Q3", "s", "c"),
    ("R1", "n", 7),
    ("T1", "n", -100), ("T2", "n", 30), ("T3", "s", "text"), ("T4", "n", 40),
    ("U1", "n", 10), ("U2", "e", "#N/A"),
    ("V1", "n", -1000), ("V2", "n", 300), ("V3", "n", 400), ("V4", "n", 500),
]
TWO = [("A1", "n", 100), ("A2", "n", 200)]

ERROR_FORMULA = {"#N/A": "=NA()", "#DIV/0!": "=1/0"}

# (family, formula, engine value or None, why the engine differs)
CASES = [
    # aggregates
    ("aggregate", "SUM(1,\"3\",TRUE)", "n:1", "texts and booleans given directly are skipped"),
    ("aggregate", "SUM(B1:B3)", None, None),
    ("aggregate", "SUM(B1:B4)", None, None),
    ("aggregate", "AVERAGE(B1:B4)", "e:#VALUE!", "an error collected gives #VALUE! outside SUM"),
    ("aggregate", "MAX(B1:B4)", "e:#VALUE!", "an error collected gives #VALUE! outside SUM"),
    ("aggregate", "AVERAGE(C1:C4)", None, None),
    ("aggregate", "MIN(C1:C4)", None, None),
    ("aggregate", "MAX(C1:C4)", None, None),
    ("aggregate", "PRODUCT(C1:C4)", None, None),
    ("aggregate", "STDEV(5)", None, None),
    ("aggregate", "STDEVP(5)", None, None),
    ("aggregate", "VAR(1,2,3,4)", None, None),
    ("aggregate", "VARP(1,2,3,4)", None, None),
    ("aggregate", "SUM(0.1,0.2,0.3)", None, None),
    ("aggregate", "SUM(E1:E3)", None, None),
    ("aggregate", "COUNT(1,\"a\",TRUE,#N/A)", None, None),
    ("aggregate", "COUNTA(1,\"a\",TRUE,#N/A)", None, None),
    ("aggregate", "COUNTBLANK(D5:D7)", None, None),
    ("aggregate", "COUNTBLANK(E6:E8)", None, None),
    ("aggregate", "MAX(-5,-3)", None, None),
    ("aggregate", "MIN(E1:E5)", None, None),
    ("aggregate", "AVERAGE(A1:A5)", None, None),
    ("aggregate", "COUNT(A1:A5)", None, None),
    ("aggregate", "COUNTA(A1:A5)", None, None),
    ("aggregate", "SUM(Data:Two!A1:A2)", None, None),
    ("aggregate", "STDEV(A1:A5)", None, None),
    ("aggregate", "STDEVP(A1:A5)", None, None),
    ("aggregate", "VAR(E1:E5)", None, None),
    ("aggregate", "VARP(E1:E5)", None, None),
    ("aggregate", "PRODUCT(A1:A5)", None, None),
    ("aggregate", "SUM(A1:A5,{1,2,3})", None, None),
    ("aggregate", "COUNT({1,\"a\",2})", None, None),
    ("aggregate", "COUNTA(A1:D5)", None, None),
    # mathematics and trigonometry
    ("math", "ROUND(2.675,2)", None, None),
    ("math", "ROUND(-2.5,0)", None, None),
    ("math", "ROUND(1234.5678,-2)", None, None),
    ("math", "ROUND(0.5,0)", None, None),
    ("math", "TRUNC(-1.7)", None, None),
    ("math", "TRUNC(123.456,1)", None, None),
    ("math", "MOD(-3,2)", None, None),
    ("math", "MOD(3,-2)", None, None),
    ("math", "MOD(-3,-2)", None, None),
    ("math", "MOD(4,2)", None, None),
    ("math", "MOD(1,0)", None, None),
    ("math", "MOD(5.5,2)", None, None),
    ("math", "EVEN(1.5)", None, None),
    ("math", "EVEN(-1)", None, None),
    ("math", "EVEN(0)", None, None),
    ("math", "ODD(0)", None, None),
    ("math", "ODD(2)", None, None),
    ("math", "ODD(-1.5)", None, None),
    ("math", "FACT(5.9)", None, None),
    ("math", "FACT(170)", None, None),
    ("math", "FACT(171)", "e:#NUM!", "a factorial past 170 is #NUM!"),
    ("math", "FACT(-1)", None, None),
    ("math", "POWER(-8,1/3)", None, None),
    ("math", "POWER(-2,3)", None, None),
    ("math", "POWER(0,0)", "e:#NUM!", "zero to the power zero is #NUM!"),
    ("math", "POWER(0,-1)", None, None),
    ("math", "POWER(10,400)", None, None),
    ("math", "POWER(2,0.5)", None, None),
    ("math", "LOG(8,2)", None, None),
    ("math", "LOG(100)", None, None),
    ("math", "LOG(10,1)", None, None),
    ("math", "LOG(-1)", None, None),
    ("math", "SQRT(\"4\")", None, None),
    ("math", "SQRT(\"x\")", None, None),
    ("math", "SQRT(-1)", None, None),
    ("math", "SIN(TRUE)", None, None),
    ("math", "SQRT(B4)", None, None),
    ("math", "ATAN2(0,0)", None, None),
    ("math", "ATAN2(1,1)", None, None),
    ("math", "ATAN2(-1,0.5)", None, None),
    ("math", "ASIN(2)", None, None),
    ("math", "ASIN(0.5)", None, None),
    ("math", "ACOS(0.5)", None, None),
    ("math", "ACOS(-1.5)", None, None),
    ("math", "LN(0)", None, None),
    ("math", "LN(10)", None, None),
    ("math", "LOG10(1000)", None, None),
    ("math", "LOG10(0)", None, None),
    ("math", "EXP(1)", None, None),
    ("math", "EXP(1000)", None, None),
    ("math", "ABS(-2)", None, None),
    ("math", "INT(-1.5)", None, None),
    ("math", "INT(2.5)", None, None),
    ("math", "PI()", None, None),
    ("math", "RADIANS(180)", None, None),
    ("math", "DEGREES(PI())", None, None),
    ("math", "TAN(1)", None, None),
    ("math", "COS(0)", None, None),
    ("math", "ATAN(1)", None, None),
    ("math", "ROUND(A1/3,3)", None, None),
    ("math", "TRUNC(A3)", None, None),
    ("math", "ABS(C1)", None, None),
    # logical and information
    ("logical", "IF(1,\"a\",\"b\")", None, None),
    ("logical", "IF(0,\"a\")", None, None),
    ("logical", "IF(\"x\",1,2)", None, None),
    ("logical", "IF(\"1\",1,2)", "e:#VALUE!", "a text condition is refused, even one that reads as a number"),
    ("logical", "IF(NA(),1,2)", None, None),
    ("logical", "IF(TRUE,A5)", None, None),
    ("logical", "IF(FALSE,1,B2)", None, None),
    ("logical", "AND(1,TRUE)", None, None),
    ("logical", "AND(1,0,NA())", "b:FALSE", "the visit stops at the first deciding value"),
    ("logical", "AND(NA(),0)", None, None),
    ("logical", "AND(\"a\")", None, None),
    ("logical", "AND(C1:C4)", None, None),
    ("logical", "AND(A1:A4)", None, None),
    ("logical", "OR(0,\"x\",1)", "b:TRUE", "a text argument is skipped"),
    ("logical", "OR(0,FALSE)", None, None),
    ("logical", "OR(E4:E6)", None, None),
    ("logical", "NOT(\"\")", None, None),
    ("logical", "NOT(A5)", None, None),
    ("logical", "NOT(2)", None, None),
    ("logical", "ISBLANK(A5)", None, None),
    ("logical", "ISBLANK(D5)", None, None),
    ("logical", "ISNUMBER(\"1\")", None, None),
    ("logical", "ISNUMBER(A1)", None, None),
    ("logical", "ISERR(NA())", None, None),
    ("logical", "ISERR(D4)", None, None),
    ("logical", "ISERROR(NA())", None, None),
    ("logical", "ISNA(B4)", None, None),
    ("logical", "ISNONTEXT(A5)", None, None),
    ("logical", "ISNONTEXT(C1)", None, None),
    ("logical", "ISTEXT(C1)", None, None),
    ("logical", "ISTEXT(A1)", None, None),
    ("logical", "ISLOGICAL(B3)", None, None),
    ("logical", "N(TRUE)", None, None),
    ("logical", "N(\"7\")", None, None),
    ("logical", "N(1/0)", None, None),
    ("logical", "N(A4)", None, None),
    ("logical", "ERROR.TYPE(#REF!)", None, None),
    ("logical", "ERROR.TYPE(1)", None, None),
    ("logical", "ERROR.TYPE(D4)", None, None),
    ("logical", "NA()", None, None),
    ("logical", "TRUE()", None, None),
    ("logical", "FALSE()", None, None),
    # text
    ("text", "LEN(\"\")", None, None),
    ("text", "LEN(12.5)", None, None),
    ("text", "LEN(C5)", None, None),
    ("text", "LEFT(\"abc\")", None, None),
    ("text", "LEFT(\"abc\",10)", None, None),
    ("text", "LEFT(\"abc\",-1)", None, None),
    ("text", "RIGHT(\"abc\",2)", None, None),
    ("text", "RIGHT(\"abc\")", None, None),
    ("text", "MID(\"abcdef\",3,2)", None, None),
    ("text", "MID(\"abc\",5,2)", None, None),
    ("text", "MID(\"abc\",0,1)", None, None),
    ("text", "REPT(\"ab\",3)", None, None),
    ("text", "LEN(REPT(\"a\",32767))", None, None),
    ("text", "REPT(\"ab\",16384)", "e:#VALUE!", "a repeated text is at most 32767 units"),
    ("text", "REPT(\"ab\",-1)", None, None),
    ("text", "REPLACE(\"abcdef\",2,3,\"X\")", None, None),
    ("text", "REPLACE(\"abc\",10,1,\"Z\")", None, None),
    ("text", "REPLACE(\"abc\",0,1,\"Z\")", None, None),
    ("text", "SUBSTITUTE(\"aaaa\",\"aa\",\"b\")", None, None),
    ("text", "SUBSTITUTE(\"aaa\",\"aa\",\"b\",2)", "s:ab", "a counted instance may overlap the one before"),
    ("text", "SUBSTITUTE(\"a-b-c\",\"-\",\"+\",2)", None, None),
    ("text", "SUBSTITUTE(\"abc\",\"\",\"x\")", None, None),
    ("text", "SUBSTITUTE(\"abcabc\",\"b\",\"XY\")", None, None),
    ("text", "FIND(\"b\",\"abcb\")", None, None),
    ("text", "FIND(\"b\",\"abcb\",3)", None, None),
    ("text", "FIND(\"B\",\"abc\")", None, None),
    ("text", "FIND(\"\",\"abc\",9)", "n:9", "an empty search text gives the start unchecked"),
    ("text", "FIND(\"c\",\"abc\",4)", None, None),
    ("text", "PROPER(\"hello wORLD 2nd o'neil\")", None, None),
    ("text", "TRIM(\"  a   b  \")", None, None),
    ("text", "UPPER(\"\u00e9a\")", "s:\u00e9A", "case changes touch the ASCII letters only"),
    ("text", "LOWER(\"AbC\")", None, None),
    ("text", "CONCATENATE(1.5,TRUE)", None, None),
    ("text", "CONCATENATE(C1,A1,\"-\",B3)", None, None),
    ("text", "T(12)", None, None),
    ("text", "T(\"x\")", None, None),
    ("text", "T(B4)", None, None),
    ("text", "EXACT(\"a\",\"A\")", None, None),
    ("text", "EXACT(\"a\",C1)", None, None),
    ("text", "VALUE(\"12%\")", None, None),
    ("text", "VALUE(\"1,234.5\")", None, None),
    ("text", "VALUE(\"3/4/2007\")", None, None),
    ("text", "VALUE(\"12:30\")", None, None),
    ("text", "VALUE(\"abc\")", None, None),
    ("text", "VALUE(\" 42 \")", None, None),
    ("text", "VALUE(D1)", None, None),
    ("text", "VALUE(TRUE)", "e:#VALUE!", "a boolean is not a number to VALUE"),
    # lookups
    ("lookup", "MATCH(5,{1,3,5,7},1)", None, None),
    ("lookup", "MATCH(6,{1,3,5,7})", None, None),
    ("lookup", "MATCH(0,{1,3,5})", None, None),
    ("lookup", "MATCH(4,{1,3,9,2,4},1)", "n:2", "one forward scan: the scan ends at 9"),
    ("lookup", "MATCH(\"b\",{1,\"a\",\"c\"},1)", "n:2", "numbers sort before texts in the scan"),
    ("lookup", "MATCH(TRUE,{\"x\",FALSE,TRUE},0)", None, None),
    ("lookup", "MATCH(1,A1:B2)", None, None),
    ("lookup", "MATCH(\"B\",C1:C4,0)", None, None),
    ("lookup", "MATCH(12,A1:A4,1)", None, None),
    ("lookup", "MATCH(7,{9,7,5,3},-1)", None, None),
    ("lookup", "MATCH(6,{9,7,5,3},-1)", None, None),
    ("lookup", "VLOOKUP(2,{1,\"a\";2,\"b\";3,\"c\"},2,FALSE)", None, None),
    ("lookup", "VLOOKUP(2.5,{1,\"a\";2,\"b\";3,\"c\"},2)", None, None),
    ("lookup", "VLOOKUP(0.5,{1,\"a\";2,\"b\";3,\"c\"},2)", None, None),
    ("lookup", "VLOOKUP(2,{1,\"a\";2,\"b\";3,\"c\"},3)", None, None),
    ("lookup", "VLOOKUP(2,{1,\"a\";2,\"b\";3,\"c\"},0)", None, None),
    ("lookup", "VLOOKUP(A5,P1:Q3,2)", None, None),
    ("lookup", "MATCH(A5,{0,1},0)", "n:1", "an empty lookup value searches for 0"),
    ("lookup", "VLOOKUP(7,R1:S1,2)", None, None),
    ("lookup", "VLOOKUP(2,P1:Q3,2,FALSE)", None, None),
    ("lookup", "VLOOKUP(9,P1:Q3,2)", None, None),
    ("lookup", "HLOOKUP(2,{1,2,3;\"a\",\"b\",\"c\"},2,FALSE)", None, None),
    ("lookup", "HLOOKUP(\"Age\",F1:H6,3,FALSE)", None, None),
    ("lookup", "HLOOKUP(\"Age\",F1:H6,9,FALSE)", None, None),
    ("lookup", "INDEX(P1:Q3,2,2)", None, None),
    ("lookup", "INDEX(A1:C3,2,3)", None, None),
    ("lookup", "INDEX(P1:Q3,4,1)", None, None),
    ("lookup", "INDEX(P1:Q3,1,1,2)", None, None),
    ("lookup", "INDEX({1,2;3,4},2,1)", None, None),
    ("lookup", "INDEX(7,1,1)", "n:7", "a single value is its own row 1, column 1"),
    ("lookup", "INDEX(7,2)", None, None),
    ("lookup", "SUM(INDEX(A1:B4,0,1))", None, None),
    ("lookup", "SUM(INDEX(A1:B4,2,0))", None, None),
    ("lookup", "CHOOSE(2,\"a\",\"b\")", None, None),
    ("lookup", "CHOOSE(0,1,2)", None, None),
    ("lookup", "CHOOSE(3,1,2)", None, None),
    ("lookup", "SUM(CHOOSE(2,A1:A3,E1:E3))", None, None),
    ("lookup", "ROW(A5:A5)", None, None),
    ("lookup", "ROW(C7)", None, None),
    ("lookup", "ROWS(A1:C3)", None, None),
    ("lookup", "COLUMNS(A1:C3)", None, None),
    ("lookup", "ROWS({1,2;3,4})", None, None),
    ("lookup", "COLUMNS({1,2,3})", None, None),
    ("lookup", "ROWS(5)", None, None),
    # criteria and database functions
    ("criteria", "COUNTIF(A1:A5,\">=10\")", None, None),
    ("criteria", "COUNTIF(D1:D2,10)", "n:2", "a text cell that reads as the number counts for ="),
    ("criteria", "COUNTIF(D1:D2,\"=10\")", "n:2", "a text cell that reads as the number counts for ="),
    ("criteria", "COUNTIF(D1:D7,\"\")", "n:1", "only cells holding the empty text match an empty criterion"),
    ("criteria", "COUNTIF(C1:C4,\"<b\")", None, None),
    ("criteria", "COUNTIF(B1:B4,\"#N/A\")", None, None),
    ("criteria", "COUNTIF(B1:B4,\"true\")", None, None),
    ("criteria", "COUNTIF(C1:C5,\"a*\")", "n:1", "no wildcards: a* is the two-character text"),
    ("criteria", "COUNTIF(A1:A5,\"<>5\")", "n:2", "<> counts neither empty nor text cells"),
    ("criteria", "COUNTIF(A1:A5,5)", None, None),
    ("criteria", "COUNTIF(C1:C4,\"a\")", None, None),
    ("criteria", "COUNTIF(A1:A5,\">100\")", None, None),
    ("criteria", "SUMIF(A1:A4,\">12\",D1:D4)", None, None),
    ("criteria", "SUMIF(A1:A5,\">=10\")", None, None),
    ("criteria", "SUMIF(F2:F6,\"bob\",G2:G6)", None, None),
    ("criteria", "SUMIF(C1:C4,\"a\",A1:A4)", None, None),
    ("criteria", "SUMIF(G2:G6,30,H2:H6)", None, None),
    ("criteria", "DSUM(F1:H6,\"Age\",J1:J2)", None, None),
    ("criteria", "DSUM(F1:H6,2,J1:J2)", None, None),
    ("criteria", "DSUM(F1:H6,\"score\",L1:M3)", None, None),
    ("criteria", "DCOUNT(F1:H6,\"Score\",L1:M3)", None, None),
    ("criteria", "DCOUNT(F1:H6,\"Score\",J1:J2)", None, None),
    ("criteria", "DCOUNTA(F1:H6,\"Score\",J1:J2)", None, None),
    ("criteria", "DCOUNTA(F1:H6,\"Name\",J1:J2)", None, None),
    ("criteria", "DAVERAGE(F1:H6,\"Age\",J1:J2)", None, None),
    ("criteria", "DMIN(F1:H6,\"Age\",J1:J2)", None, None),
    ("criteria", "DMAX(F1:H6,\"Age\",J1:J2)", None, None),
    ("criteria", "DPRODUCT(F1:H6,\"Age\",J1:J2)", None, None),
    ("criteria", "DSTDEV(F1:H6,\"Age\",J1:J2)", None, None),
    ("criteria", "DSTDEVP(F1:H6,\"Age\",J1:J2)", None, None),
    ("criteria", "DVAR(F1:H6,\"Age\",J1:J2)", None, None),
    ("criteria", "DVARP(F1:H6,\"Age\",J1:J2)", None, None),
    ("criteria", "DSUM(F1:H6,\"Age\",N1:N2)", "n:0", "criteria rows that are all blank select nothing"),
    ("criteria", "DAVERAGE(F1:H6,\"Age\",N1:N2)", "e:#DIV/0!", "criteria rows that are all blank select nothing"),
    ("criteria", "DSUM(F1:H6,\"Age\",K1:K2)", None, None),
    ("criteria", "DGET(F1:H6,\"Name\",J1:J2)", "e:#NUM!", "more than one matching record is #NUM!"),
    ("criteria", "DGET(F1:H6,\"Name\",K1:K2)", None, None),
    ("criteria", "DGET(F1:H6,\"Age\",W1:W2)", None, None),
    ("criteria", "DSUM(F1:H1,\"Age\",J1:J2)", "e:#VALUE!", "a database needs a header row and a record"),
    ("criteria", "DSUM(F1:H6,\"Height\",J1:J2)", None, None),
    ("criteria", "DSUM(F1:H6,4,J1:J2)", None, None),
    # dates and times
    ("date", "DATE(2007,9,6)", None, None),
    ("date", "DATE(99,1,1)", None, None),
    ("date", "DATE(2007,13,1)", None, None),
    ("date", "DATE(2007,1,0)", None, None),
    ("date", "DATE(10000,1,1)", None, None),
    ("date", "DATE(-1,1,1)", None, None),
    ("date", "DATE(1900,2,28)", None, None),
    ("date", "DATE(1900,2,29)", "n:60", "the 1900 system counts 29 February 1900"),
    ("date", "DATE(1900,3,1)", None, None),
    ("date", "DATE(2008,2,30)", None, None),
    ("date", "DATE(2007,-1,15)", None, None),
    ("date", "DATE(2000,1,-30)", None, None),
    ("date", "DAY(60)", "n:29", "the 1900 system counts 29 February 1900"),
    ("date", "MONTH(60)", None, None),
    ("date", "DAY(61)", None, None),
    ("date", "DAY(0)", "n:0", "serial 0 is day 0 of January 1900"),
    ("date", "MONTH(0)", "n:1", "serial 0 is day 0 of January 1900"),
    ("date", "YEAR(0)", "n:1900", "serial 0 is day 0 of January 1900"),
    ("date", "DAY(-1)", "e:#NUM!", "no serial before 0"),
    ("date", "YEAR(39331)", None, None),
    ("date", "MONTH(39331.7)", None, None),
    ("date", "DAY(2958465)", None, None),
    ("date", "WEEKDAY(1)", None, None),
    ("date", "WEEKDAY(39331)", None, None),
    ("date", "WEEKDAY(39331,2)", None, None),
    ("date", "WEEKDAY(39331,3)", None, None),
    ("date", "WEEKDAY(39331,4)", None, None),
    ("date", "HOUR(0.75)", None, None),
    ("date", "MINUTE(0.5+1/1440)", None, None),
    ("date", "SECOND(0.99999999)", None, None),
    ("date", "HOUR(0.99999999)", None, None),
    ("date", "HOUR(2958466)", "e:#NUM!", "no time past the year 9999"),
    ("date", "SECOND(TIME(1,2,3))", None, None),
    ("date", "TIME(25,0,0)", None, None),
    ("date", "TIME(0,90,0)", None, None),
    ("date", "TIME(-1,0,0)", None, None),
    ("date", "TIME(12,30,15)", None, None),
    # financial functions
    ("financial", "PMT(0.1,2,100)", None, None),
    ("financial", "PMT(0,4,100)", None, None),
    ("financial", "PMT(0.1,0,100)", "e:#DIV/0!", "no periods is #DIV/0!"),
    ("financial", "PMT(0.08/12,360,200000)", None, None),
    ("financial", "PMT(0.05,10,1000,0,1)", None, None),
    ("financial", "PV(0.05,10,-100)", None, None),
    ("financial", "PV(0.1,2,0,100,1)", None, None),
    ("financial", "FV(0,3,-10)", None, None),
    ("financial", "FV(0.05,10,-100)", None, None),
    ("financial", "FV(0.05,10,-100,-500,1)", None, None),
    ("financial", "NPER(0,-10,100)", None, None),
    ("financial", "NPER(0.1,0,100)", None, None),
    ("financial", "NPER(-1,1,1)", None, None),
    ("financial", "NPER(0.05,-100,800)", None, None),
    ("financial", "RATE(10,-100,800)", None, None),
    ("financial", "RATE(10,0,0)", "e:#NUM!", "no payment and no future value is #NUM!"),
    ("financial", "RATE(10,-100,800,0,2)", "e:#VALUE!", "the type must be 0 or 1"),
    ("financial", "RATE(10,100,800)", None, None),
    ("financial", "RATE(360,-1467.53,200000)", None, None),
    ("financial", "RATE(5,0,-1000,1500)", None, None),
    ("financial", "IRR({-100,110})", None, None),
    ("financial", "IRR({-100,90})", None, None),
    ("financial", "IRR({100,50})", None, None),
    ("financial", "IRR({-100})", None, None),
    ("financial", "IRR(V1:V4)", None, None),
    ("financial", "IRR(V1:V4,-0.5)", "e:#NUM!", "Newton steps from -0.5 run to the root at -1, outside the bounds"),
    ("financial", "NPV(0.1,110)", None, None),
    ("financial", "NPV(0.1,T1:T4)", None, None),
    ("financial", "NPV(0.1,U1:U2)", None, None),
    ("financial", "NPV(0.05,V1:V4,100)", None, None),
    ("financial", "SYD(1000,100,5,1)", None, None),
    ("financial", "SYD(1000,100,5,6)", "e:#NUM!", "a period past the life is #NUM!"),
    ("financial", "DDB(1000,100,5,1)", None, None),
    ("financial", "DDB(1000,100,5,5)", None, None),
    ("financial", "DDB(100,200,5,1)", None, None),
    ("financial", "DDB(1000,100,5,2,1.5)", None, None),
    ("financial", "SLN(1000,100,5)", None, None),
    ("financial", "SLN(1,1,0)", None, None),
    ("financial", "PMT(1e-9,12,1000)", None, None),
    ("financial", "FV(1e-10,100,-1)", None, None),
    ("financial", "PV(-0.5,3,10)", None, None),
]

FORMULA_COL = "Z"


def encode(cell):
    v = cell.value
    if v is None:
        return "-"
    if cell.data_type == "e":
        return "e:" + str(v)
    if isinstance(v, bool):
        return "b:" + ("TRUE" if v else "FALSE")
    if isinstance(v, (datetime.datetime, datetime.date, datetime.time, datetime.timedelta)):
        v = to_excel(v)  # a cell the oracle formatted as a date holds its serial
    if isinstance(v, (int, float)):
        return "n:" + repr(float(v))
    return "s:" + str(v).replace("\\", "\\\\").replace("\t", "\\t").replace("\n", "\\n")


def write_book(path):
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = "Data"
    two = wb.create_sheet("Two")
    for sheet, cells in ((ws, CELLS), (two, TWO)):
        for ref, kind, value in cells:
            if kind == "e":
                sheet[ref] = ERROR_FORMULA[value]
            elif kind == "E":
                sheet[ref] = '=""'
            else:
                sheet[ref] = value
    for i, (_, formula, _, _) in enumerate(CASES):
        ws[f"{FORMULA_COL}{i + 1}"] = "=" + formula
    wb.save(path)


def read_results(path):
    ws = openpyxl.load_workbook(path, data_only=True)["Data"]
    return [encode(ws[f"{FORMULA_COL}{i + 1}"]) for i in range(len(CASES))]


def main():
    with tempfile.TemporaryDirectory() as tmp:
        book = os.path.join(tmp, "cases.xlsx")
        write_book(book)
        gnumeric = os.path.join(tmp, "gnumeric.xlsx")
        subprocess.run(["ssconvert", "--recalc", book, gnumeric], check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        lo_dir = os.path.join(tmp, "lo")
        subprocess.run(["soffice", f"-env:UserInstallation=file://{tmp}/profile", "--headless",
                        "--convert-to", "xlsx", "--outdir", lo_dir, book], check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        g = read_results(gnumeric)
        lo = read_results(os.path.join(lo_dir, "cases.xlsx"))
    out = [
        "# Made by make_function_cases.py (ssconvert --recalc; soffice --headless --convert-to xlsx).",
        "# cell<TAB>sheet<TAB>cell<TAB>kind<TAB>value   (n number, s text, b boolean, e error, E empty text)",
        "# case<TAB>family<TAB>formula (at Data!Z<row>, rows counted from 1)<TAB>gnumeric<TAB>libreoffice<TAB>engine<TAB>why",
    ]
    for name, cells in (("Data", CELLS), ("Two", TWO)):
        for ref, kind, value in cells:
            text = ("1" if value else "0") if kind == "b" else str(value)
            out.append("\t".join(["cell", name, ref, kind, text]))
    for (family, formula, want, why), gv, lv in zip(CASES, g, lo):
        out.append("\t".join(["case", family, formula, gv, lv, want or "-", why or "-"]))
    with open(os.path.join(HERE, "function_cases.txt"), "w", encoding="utf-8") as f:
        f.write("\n".join(out) + "\n")
    agree = sum(1 for gv, lv in zip(g, lo) if gv == lv)
    print(f"{len(CASES)} cases, oracles agree on {agree}", file=sys.stderr)


if __name__ == "__main__":
    main()
