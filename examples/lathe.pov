// lathe.pov -- a cup turned from a kurvex point list.
//   kurvex profile.scaninfo profile.inc
//   povray +Ilathe.pov +Olathe.png +W640 +H480 +A
// The point list runs up the outside (curve 0) and back down the inside (curve 1), so one lathe gives
// the wall with its thickness, the rim and the floor. linear_spline runs through every point, the first
// and the last included, and shows a band at each scanline; cubic_spline in its place gives the smooth
// form (sor.pov, goblet/goblet-smooth.pov), which starts at the second point and ends at the next-to-last.
#version 3.7;
global_settings { assumed_gamma 1 }

camera {
  location <0, 2.4, -3.0>
  look_at <0, 0.45, 0>
  angle 32
}

light_source { <-2, 4, -3> color rgb 1.0 }
light_source { <3, 2, -1> color rgb 0.35 shadowless }

background { color rgb <0.08, 0.09, 0.12> }

plane {
  y, 0
  pigment { checker color rgb 0.85 color rgb 0.55 scale 0.25 }
  finish { diffuse 0.8 ambient 0.1 }
}

lathe {
  linear_spline
  #include "profile.inc"
  pigment { color rgb <0.75, 0.32, 0.18> }
  finish { phong 0.6 phong_size 40 diffuse 0.75 ambient 0.12 }
}
