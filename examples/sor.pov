// sor.pov -- a vase of one profile, smooth: POV-Ray's sor takes kurvex's point list as it stands.
//   kurvex vase.scaninfo vase.inc
//   povray +Isor.pov +Osor.png +W640 +H480 +A
// sor fits a smooth curve through the points, as the editor does: the first and the last point only set
// the slope at the ends, so the solid runs from the second scanline to the next-to-last, closed by a
// flat disc at each end. It needs at least four points, every one at a height of its own and rising
// (one profile: two profiles come back down, which sor refuses). sturm solves the quartic exactly:
// without it a few rays miss and a ring of specks shows.
#version 3.7;
global_settings { assumed_gamma 1 }

camera {
  location <0, 1.6, -3.0>
  look_at <0, 0.45, 0>
  angle 34
}

light_source { <-2, 4, -3> color rgb 1.0 }
light_source { <3, 2, -1> color rgb 0.35 shadowless }

background { color rgb <0.08, 0.09, 0.12> }

plane {
  y, 0
  pigment { checker color rgb 0.85 color rgb 0.55 scale 0.25 }
  finish { diffuse 0.8 ambient 0.1 }
}

sor {
  #include "vase.inc"
  sturm
  // Down to the floor: the solid starts at the second scanline, 0.05 up.
  translate <0, -0.05, 0>
  pigment { color rgb <0.20, 0.42, 0.70> }
  finish { phong 0.6 phong_size 40 diffuse 0.75 ambient 0.12 }
}
