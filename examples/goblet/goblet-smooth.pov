// goblet-smooth.pov -- the goblet of kurvel.save without bands: the same point list in a cubic lathe.
//   kurvex scaninfo.txt goblet.inc
//   povray +Igoblet-smooth.pov +Ogoblet-smooth.png +W640 +H480 +A
// lathe's cubic_spline fits a smooth curve through the whole list, up the outside profile and back
// down the inside one (sor cannot: its heights must rise). The first and the last point only set the
// slope at the ends: the solid starts at the outside's second scanline (0.05, the foot's edge) and ends
// at the inside's next-to-last (the cup's floor keeps a small hole about the axis, out of sight from
// here). It needs at least four points; with fewer, linear_spline (goblet.pov) is the form that holds.
#version 3.7;
global_settings { assumed_gamma 1 max_trace_level 8 }

camera {
  location <0, 1.55, -3.1>
  look_at <0, 0.55, 0>
  angle 36
}

light_source { <-3, 5, -4> color rgb 1.1 area_light <1, 0, 0>, <0, 0, 1>, 3, 3 adaptive 1 }
light_source { <4, 2.5, -2> color rgb 0.35 shadowless }

sky_sphere {
  pigment {
    gradient y
    color_map { [0.0 color rgb <0.55, 0.60, 0.70>] [0.6 color rgb <0.16, 0.20, 0.30>] [1.0 color rgb <0.08, 0.10, 0.16>] }
  }
}

plane {
  y, 0
  texture {
    pigment { checker color rgb <0.78, 0.76, 0.72> color rgb <0.32, 0.30, 0.30> scale 0.3 }
    finish { diffuse 0.8 ambient 0.05 reflection 0.08 }
  }
}

lathe {
  cubic_spline
  #include "goblet.inc"
  // Down to the floor: the foot's edge, the solid's lowest point, lies at 0.05.
  translate <0, -0.05, 0>
  texture {
    pigment { color rgb <0.86, 0.62, 0.26> }
    finish {
      ambient 0.04 diffuse 0.5 brilliance 2
      specular 0.7 roughness 0.008 metallic
      reflection { 0.12, 0.4 metallic }
    }
  }
}
