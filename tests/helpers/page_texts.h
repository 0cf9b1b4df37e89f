// Real texts the plug-in wrote in a demo weekend (the host's --transcript),
// one of each kind and form, shared by the parser and state tests.
#pragma once

namespace page_texts {

// ---- Score channel: race pages ----
// Lap 5 of 10, the lap chart on air.
inline constexpr char kRaceLapChart[] =
    "R;  6/10 ; 5; 6;M Quinn;Halcyon Team;3281;1;+;133;K Duval;-;-840;-739;P Jansen;-;-698;-429;5;6;|FLAP;O Brandt;"
    "Northwind Racing;85724;4;|PIT;0;0;|TLAP;4;M Quinn;86505;86690;86638;K Duval;-200;-17;298;|C;08;04;|01;BRA;85724;"
    "85724;0;0;|02;REY;85885;85885;1775;1775;|03;LIM;86069;86069;1199;2974;|04;DUV;86339;86339;1372;4347;|05;QUI;"
    "86638;86505;841;5189;|06;JAN;86482;86482;698;5887;|07;LIN;87033;86992;1906;7794;|08;FER;87075;87002;474;8268;|";
// Before the start: lights coming on, no chart rows.
inline constexpr char kRaceBeforeStart[] =
    "R; 10/10 ; 7; 6;M Quinn;Halcyon Team;0;1;+;0;NS;+;NS;NS;NS;+;NS;NS;5;0;|FLAP;NS;NS;0;0;|PIT;0;0;|TLAP;0;NS;NS;NS;"
    "NS;NS;NS;NS;NS;|C;0;0;";
// Standing in the pit box.
inline constexpr char kRacePitStanding[] =
    "R;  5/10 ; 9; 6;M Quinn;Halcyon Team;2403;1;+;7872;K Duval;-;-1129;-1045;S Lindqvist;-;-1935;0;5;6;|FLAP;O "
    "Brandt;Northwind Racing;85724;5;|PIT;2;500;|TLAP;5;M Quinn;86690;86638;94377;K Duval;-17;298;288;|C;09;05;|01;LIM;"
    "86369;86069;0;0;|02;JAN;86824;86482;3368;3368;|03;BRA;93420;85724;707;4076;|04;FER;87028;87002;0;5953;|05;REY;"
    "94054;85885;-2215;6485;|06;DEM;87369;87250;-2778;8701;|07;DUV;94089;86339;5016;9093;|08;QUI;94377;86505;3736;"
    "10222;|09;MAR;87807;87455;2386;11479;|";
// The winner has taken the flag; the chart follows the winner record.
inline constexpr char kRaceWinner[] =
    "R;  0/10 ; 7; 6;M Quinn;Halcyon Team;74490;0;+;196;K Duval;-;-1091;-787;P Jansen;+;-417;-835;5;6;|FLAP;O "
    "Brandt;Northwind Racing;84712;10;|PIT;0;7500;|TLAP;10;M Quinn;86446;86196;86373;K Duval;138;-119;372;|W;O Brandt;"
    "Northwind Racing;879500;43.500 Km;178.1 KM/h;|C;01;10;|01;BRA;85551;84711;0;0;|";
// A caption just ran out: the page ends after its lap comparison.
inline constexpr char kRaceNoTail[] =
    "R; 10/10 ; 7; 6;M Quinn;Halcyon Team;29500;1;+;0;K Duval;-;-13;0;P Jansen;-;-181;0;5;6;|FLAP;NS;NS;0;0;|PIT;0;0;"
    "|TLAP;0;NS;NS;NS;NS;NS;NS;NS;NS;";

// ---- Score channel: race pages with captions ----
inline constexpr char kCaptionStandings[] =
    "R;  9/10 ; 7; 6;M Quinn;Halcyon Team;91000;0;+;0;NS;+;NS;NS;P Jansen;+;-183;-500;5;6;|FLAP;NS;NS;0;0;|PIT;0;0;|"
    "TLAP;1;NS;NS;NS;NS;NS;NS;NS;NS;|CR;08;01;|1;O Brandt;Vortex GT #01;T;0;0;|2;L Marsh;Vortex GT #02;T;0;56;|3;T Rey "
    "Vidal;Falcon R #03;T;0;854;|4;I Okafor;Solano S9 #05;T;0;1518;|5;H Lim;Falcon R #04;T;0;1760;|6;K Duval;Solano S9 "
    "#06;T;0;1875;|7;M Quinn;Halcyon H2 #07;S;0; ;|8;P Jansen;Halcyon H2 #08;S;0; ;|";
// The CX form carries a title as its fourth field, where CR in kCaptionStandings goes straight
// from its second number to the first row. Each row here closes with `;;`, so a splitter sees one
// empty field after the time; a reader that drops empty fields would count fewer than in the text.
inline constexpr char kCaptionQualifying[] =
    "R; 10/10 ; 7; 6;M Quinn;Halcyon Team;5500;1;+;0;K Duval;-;-13;0;P Jansen;-;-181;0;5;6;|FLAP;NS;NS;0;0;|PIT;0;0;|"
    "TLAP;0;NS;NS;NS;NS;NS;NS;NS;NS;|CX;08;00;Qualifying Time;|1;O Brandt;Vortex GT #01;S;0;01.25.056;;|2;L Marsh;"
    "Vortex GT #02;S;0;01.25.235;;|3;T Rey Vidal;Falcon R #03;S;0;01.25.351;;|4;I Okafor;Solano S9 #05;S;0;01.25.676;;"
    "|5;H Lim;Falcon R #04;S;0;01.25.765;;|6;K Duval;Solano S9 #06;S;0;01.25.838;;|7;M Quinn;Halcyon H2 #07;S;0;"
    "01.25.852;;|8;P Jansen;Halcyon H2 #08;S;0;01.26.033;;|";
// Row order is not time order here: row 4 shows 01.30.509 and row 5 the quicker 01.30.268.
// Expected rows must therefore follow the number each row carries, not a sort on its time. As in
// kCaptionQualifying, an empty field follows each time.
inline constexpr char kCaptionLastLap[] =
    "R;  9/10 ; 7; 6;M Quinn;Halcyon Team;79115;0;-;3977;K Duval;-;-617;-481;P Jansen;+;-452;-750;5;6;|FLAP;NS;NS;0;0;"
    "|PIT;0;0;|TLAP;1;NS;NS;NS;NS;NS;NS;NS;NS;|CX;08;01;Last Time;|1;O Brandt;Vortex GT #01;S;0;01.28.749;;|2;L Marsh;"
    "Vortex GT #02;S;0;01.28.805;;|3;T Rey Vidal;Falcon R #03;S;0;01.29.603;;|4;H Lim;Falcon R #04;S;0;01.30.509;;|5;"
    "I Okafor;Solano S9 #05;S;0;01.30.268;;|6;K Duval;Solano S9 #06;S;0;01.30.624;;|7;M Quinn;Halcyon H2 #07;S;0;"
    "01.31.384;;|8;P Jansen;Halcyon H2 #08;S;0;01.31.976;;|";
// Same CX form, but each row ends with one `;` after its time, so it has one field fewer than the
// rows of kCaptionQualifying and kCaptionLastLap. The times need not match the FLAP record to the
// last digit: row 1 shows 01.25.725, which is 85725 ms, while FLAP on the same page says 85726.
inline constexpr char kCaptionFastest[] =
    "R;  8/10 ; 7; 6;M Quinn;Halcyon Team;72609;0;+;125;K Duval;-;-541;-343;P Jansen;+;-531;-927;5;6;|FLAP;O Brandt;"
    "Northwind Racing;85726;2;|PIT;0;0;|TLAP;2;NS;NS;NS;NS;NS;NS;NS;NS;|CX;08;02;Fast Time Stading;|1;O Brandt;Vortex "
    "GT #01;S;0;01.25.725;|2;H Lim;Falcon R #04;S;0;01.26.165;|3;T Rey Vidal;Falcon R #03;S;0;01.26.172;|4;L Marsh;"
    "Vortex GT #02;S;0;01.26.225;|5;M Quinn;Halcyon H2 #07;S;0;01.26.505;|6;I Okafor;Solano S9 #05;S;0;01.26.574;|7;K "
    "Duval;Solano S9 #06;S;0;01.26.704;|8;R Menon;Aurora A4 #09;S;0;01.26.747;|";
// The third field of each row, a vehicle name in the other captions, is a plain 0 here, which
// keeps the value in sixth position: `1;name;0;S;0;186.1;`. That value is a decimal that falls
// down the list, from 186.1 to 181.9. The title ends in a space before its `;`, so an exact
// comparison must include it.
inline constexpr char kCaptionSpeedTrap[] =
    "R;  7/10 ; 7; 6;M Quinn;Halcyon Team;65919;0;+;90;K Duval;-;-739;-438;P Jansen;+;-429;-870;5;6;|FLAP;O Brandt;"
    "Northwind Racing;85726;3;|PIT;0;0;|TLAP;3;NS;NS;NS;NS;NS;NS;NS;NS;|CX;08;03;Apex Speed At Finish Line ;|1;O Brandt;"
    "0;S;0;186.1;|2;T Rey Vidal;0;S;0;185.4;|3;H Lim;0;S;0;184.3;|4;R Menon;0;S;0;184.1;|5;M Quinn;0;S;0;183.7;|6;K "
    "Duval;0;S;0;182.5;|7;Y Tanaka;0;S;0;182.3;|8;P Jansen;0;S;0;181.9;|";
// The 04 counts the rows on this page, not the last row number: four rows follow, numbered 17 to
// 20. A reader that used the count as an upper row number would find none of them. The last field
// is text, and its wording varies within one page: `1 PITs` in three rows, `DNQ` in the fourth.
inline constexpr char kCaptionPitLastRows[] =
    "R;  4/10 ; 9; 6;M Quinn;Halcyon Team;1004;1;+;13894;K Duval;-;-502;0;C Martin;-;-6474;0;5;6;|FLAP;O Brandt;"
    "Northwind Racing;85724;6;|PIT;0;7500;|TLAP;6;M Quinn;86638;94377;100400;K Duval;298;288;-627;|CX;04;06;Pit Stop;|"
    "17;M Silva;Ironbark IB #19;S;1;1 PITs;|18;N Haddad;Meridian M3 #20;S;1;1 PITs;|19;B Costa;Meridian M3 #21;S;1;1 "
    "PITs;|20;E Demir;Kestrel K1 #16;S;0;DNQ;|";
// A caption's last page: a negative count and no rows.
inline constexpr char kCaptionPitEmptyPage[] =
    "R;  4/10 ; 7; 6;M Quinn;Halcyon Team;5004;1;+;13894;K Duval;-;-502;0;P Jansen;-;-3636;0;5;6;|FLAP;O Brandt;"
    "Northwind Racing;85724;6;|PIT;0;7500;|TLAP;6;M Quinn;86638;94377;100400;K Duval;298;288;-627;|CX;-4;06;Pit Stop;|";
// CR form again, without a title, but with row numbers padded to two digits (`01`) where
// kCaptionStandings writes `1`. The T rows hold a plain integer in the last field, from 0 in the
// first row up to 13095 in the eighth.
inline constexpr char kCaptionFinish[] =
    "R;  0/10 ; 7; 6;M Quinn;Halcyon Team;18005;1;+;290;NS;+;NS;NS;NS;+;NS;NS;5;6;|FLAP;O Brandt;Northwind Racing;"
    "84712;10;|PIT;0;7500;|TLAP;10;NS;NS;NS;NS;NS;NS;NS;NS;|CR;08;10;|01;O Brandt;Vortex GT #01;T;1;0;|02;L Marsh;"
    "Vortex GT #02;T;1;5245;|03;T Rey Vidal;Falcon R #03;T;1;5252;|04;I Okafor;Solano S9 #05;T;1;8439;|05;H Lim;Falcon "
    "R #04;T;1;8442;|06;K Duval;Solano S9 #06;T;1;11187;|07;M Quinn;Halcyon H2 #07;T;1;12384;|08;P Jansen;Halcyon H2 "
    "#08;T;1;13095;|";
// T and S rows share this page: the two T rows end in integers (28383, 30334), the two S rows in
// text (`+1 LAPs`, `DNF`). The letter has to be read before the last field is converted, since
// neither text is a plain number.
inline constexpr char kCaptionFinishLastRows[] =
    "R;  0/10 ; 7; 6;M Quinn;Halcyon Team;30005;1;+;290;NS;+;NS;NS;NS;+;NS;NS;5;6;|FLAP;O Brandt;Northwind Racing;"
    "84712;10;|PIT;0;7500;|TLAP;10;NS;NS;NS;NS;NS;NS;NS;NS;|CR;04;10;|17;M Silva;Ironbark IB #19;T;1;28383;|18;N "
    "Haddad;Meridian M3 #20;T;1;30334;|19;B Costa;Meridian M3 #21;S;1;+1 LAPs;|20;E Demir;Kestrel K1 #16;S;0;DNF;|";
// The CR counterpart of kCaptionPitEmptyPage: with no title, the closing `|` comes right after the
// second number. The count must be read as signed, because -4 turned into an unsigned loop limit
// becomes huge. Up to the caption, the three finish pages differ only in the seventh field (18005,
// 30005, 36005), so they can be fed in turn as one caption's sequence.
inline constexpr char kCaptionFinishEmptyPage[] =
    "R;  0/10 ; 7; 6;M Quinn;Halcyon Team;36005;1;+;290;NS;+;NS;NS;NS;+;NS;NS;5;6;|FLAP;O Brandt;Northwind Racing;"
    "84712;10;|PIT;0;7500;|TLAP;10;NS;NS;NS;NS;NS;NS;NS;NS;|CR;-4;10;|";

// ---- Score channel outside races ----
inline constexpr char kFocusGreen[] =
    "Q;0:02.59;K; 8; 6;M Quinn;Halcyon Team;2;O Brandt;34700;57840;29463;+;61;-;40;185.7;181.1;179.3;|CQ;20;|1;BRA;0;"
    "85623;0;|2;REY;0;85802;179;|3;MAR;0;86025;402;|4;LIM;0;86096;473;|5;OKA;0;86128;505;|6;DUV;0;86223;600;|7;JAN;0;"
    "86496;872;|8;QUI;0;86528;905;|9;MEN;0;86547;924;|10;FER;0;86606;983;|11;KOW;0;86714;1091;|12;LIN;0;86810;1187;|"
    "13;OCO;0;87018;1395;|14;TAN;0;87285;1662;|15;WEB;0;87324;1701;|16;DEM;0;87339;1716;|17;SIL;0;87568;1945;|18;HAD;"
    "0;87740;2117;|19;MAR;0;87793;2170;|20;COS;0;89181;3558;|";
// A yellow ahead: the flag runs straight into the place.
inline constexpr char kFocusYellow[] =
    "Q;0:03.40;Y20; 7;P Jansen;Halcyon Team;0;R Menon;84004;86701;58145;-;572;+;0;182.3;181.3;181.7;|CQ;20;|1;MEN;1;"
    "86701;0;|2;KOW;0;86714;13;|3;LIN;1;86810;109;|4;FER;0;86951;250;|5;OCO;0;87096;395;|6;TAN;0;87285;584;|7;WEB;0;"
    "87483;782;|8;DEM;0;87528;826;|9;SIL;0;87568;866;|10;HAD;0;87740;1038;|11;MAR;0;87793;1092;|12;COS;0;89181;2480;|"
    "13;BRA;0;400000000;0;|14;MAR;0;400000000;0;|15;REY;0;400000000;0;|16;LIM;0;400000000;0;|17;OKA;0;400000000;0;|"
    "18;DUV;0;400000000;0;|19;QUI;0;400000000;0;|20;JAN;0;400000000;0;|";
// Test day, against the track record.
inline constexpr char kFocusTestDay[] =
    "Q;0:01.04;K; 7; 6;M Quinn;Halcyon Team;1;* Calder;32276;28812;86608;+;1708;+;0;233.9;0.0;172.6;|CQ;20;|1;BRA;0;"
    "85885;0;|2;REY;0;86071;185;|3;MAR;0;86074;188;|4;OKA;0;86163;277;|5;LIM;0;86519;634;|6;DUV;0;86598;713;|7;QUI;0;"
    "86608;723;|8;JAN;0;86705;819;|9;MEN;0;87027;1142;|10;FER;0;87052;1167;|11;OCO;0;87161;1276;|12;LIN;0;87175;1290;"
    "|13;TAN;0;87214;1329;|14;KOW;0;87265;1380;|15;MAR;0;87529;1644;|16;DEM;0;87534;1648;|17;WEB;0;87609;1723;|18;SIL;"
    "0;87745;1860;|19;HAD;0;87856;1971;|20;COS;0;89286;3401;|";
// The three times in a row add up to its lap: 29281 + 28322 + 27669 = 85272 in row 1. The number
// after the lap is the gap to row 1, so row 2 has 85351 - 85272 = 79. Sums and gaps can be one
// off: row 4 prints 405 where the laps differ by 404. Tests should compare the printed values, not
// recomputed ones.
inline constexpr char kTowerBest[] =
    "TB;11;28.1;20.1;0:03.40;|1;1;O Brandt;85272;0;+;29281;+;28322;+;27669;2;187;|1;2;T Rey Vidal;85351;79;+;29310;+;"
    "28480;+;27561;2;183;|1;3;L Marsh;85490;218;+;29372;+;28215;+;27903;2;184;|1;4;I Okafor;85676;405;+;28987;+;28308;"
    "+;28380;2;183;|1;5;H Lim;85835;563;+;29144;+;28740;+;27951;2;184;|1;6;M Quinn;85852;580;+;29232;+;28748;+;27872;"
    "2;184;|1;7;K Duval;86038;766;+;29506;+;28607;+;27925;2;183;|1;8;R Menon;86141;869;+;29539;+;28798;+;27803;2;185;|"
    "1;9;P Jansen;86233;961;+;29433;+;28482;+;28319;2;183;|1;10;S Lindqvist;86245;974;+;29229;+;28620;+;28396;2;183;|1;"
    "11;D Ferraz;86356;1084;+;29201;+;28533;+;28622;2;182;|";
// Eleven rows, but the second number in them jumps from 1 to 5 and ends at 14, so it cannot serve
// as a row index. Times not yet set read `00`. The gap covers only the times present, measured
// against row 1 of kTowerBest: the last row has 29515 + 28797 = 58312 against 29281 + 28322 =
// 57603, which gives 709.
inline constexpr char kTowerLive[] =
    "TL;11;28.4;20.2;0:02.19;|1;1;O Brandt;85272;79;+;29308;+;28349;+;27694;3;187;|1;5;H Lim;85765;-136;-;29144;+;00;+;"
    "00;3;185;|1;6;K Duval;85838;186;+;29466;+;00;+;00;3;183;|1;7;M Quinn;85852;18;+;29298;+;00;+;00;3;185;|1;8;P "
    "Jansen;86034;106;+;29386;+;00;+;00;3;183;|1;9;R Menon;86141;256;+;29537;+;00;+;00;3;185;|1;10;S Lindqvist;86200;"
    "12;+;29293;+;00;+;00;3;183;|1;11;D Ferraz;86356;-106;-;29175;+;00;+;00;3;182;|1;12;A Kowalska;86525;199;+;29480;+"
    ";00;+;00;3;182;|1;13;Y Tanaka;86593;416;+;29697;+;00;+;00;3;183;|1;14;L Oconnor;86708;709;+;29515;+;28797;+;00;3;"
    "182;|";
// The starred row is the track record: its 84900 is the 84.900 of kHeader in thousandths. It
// stands second although its lap is quicker than the 86598 above it, and both rows show a gap of
// 0, so neither order nor a zero gap tells which lap is the fastest.
inline constexpr char kTowerTestDay[] =
    "TL;2;27.9;20.0;0:01.33;|1;1;K Duval;86598;0;+;29698;+;28794;+;28107;2;176;|1;2;* Calder;84900;0;+;28812;+;27579;+;"
    "28509;0;251;|";
// An opener alone, with no fields and no `|`. It has to be matched at the start of the text: a
// search anywhere for `B;` would also hit the `TB;` of kTowerBest.
inline constexpr char kBlank[] = "B;";

// ---- Telemetry channel ----
inline constexpr char kTelemetry[] =
    "Y; 56  0 81 C 89 C5 5644210 1.41 0.02 55.5 Dents=(0,1,0,0,0,0,0,0)\n;209.8;5644;8800;81;89;55.5;0.0;";
// Both g values negative, each running into the value before it; fuel laps measured.
inline constexpr char kTelemetryNegativeG[] =
    "Y;  5  0 85 C 95 C4 4482150-1.40-0.01 9.9 Dents=(0,0,0,0,0,0,0,0)\n;149.9;4482;8800;85;95;9.9;4.1;";
// Same layout as the Y texts under another opener. `8270141` is two values run together, 8270 and
// 141; the part after the line break repeats them apart, as 8270 and 140.6. The second g value
// keeps its minus sign even at `-0.00`, so that sign is what separates it from the first.
inline constexpr char kTelemetryStatusG[] =
    "G;  5  0 80 C 88 C3 8270141-1.53-0.00 29.7 Dents=(0,0,0,0,0,0,0,0)\n;140.6;8270;8800;80;88;29.7;0.0;";
// Only an opener, so a parser must accept a telemetry text with no values and no second part after
// a line break.
inline constexpr char kNothing[] = "N;";
// A two-letter opener on the telemetry channel. Comparing just the first letter would confuse it
// with kBlank, so the match has to run up to the `;`.
inline constexpr char kSeek[] = "BS;";

// ---- Debug channel ----
inline constexpr char kHeader[] =
    ";GT_BROADCAST;VelmoraGT;*Ines Calder;.\\Plugins\\Velmora\\Events\\VelmoraGT.Velmora Park.eve;4;84.900;84.900,MANT=0";

}  // namespace page_texts
