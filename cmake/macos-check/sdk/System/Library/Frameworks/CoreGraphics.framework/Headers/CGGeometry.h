/* CoreGraphics' geometry, for the build check on Linux. */
#ifndef _TOVRA_CGGEOMETRY_H
#define _TOVRA_CGGEOMETRY_H

typedef double CGFloat; /* 64-bit */

struct CGPoint {
    CGFloat x;
    CGFloat y;
};
typedef struct CGPoint CGPoint;
struct CGSize {
    CGFloat width;
    CGFloat height;
};
typedef struct CGSize CGSize;
struct CGRect {
    CGPoint origin;
    CGSize size;
};
typedef struct CGRect CGRect;

#endif
