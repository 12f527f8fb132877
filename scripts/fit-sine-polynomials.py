#!/usr/bin/env python3
"""The polynomials of the block sine's vector form (engine/sine_block.cpp).

sin(r) = r + r^3 S(r^2) and cos(r) = 1 - r^2/2 + r^4 C(r^2) on |r| <= 0.7854
(a little beyond pi/4, for the rounding of the reduction's k). S and C are
fitted, each of degree 5 in z = r^2, by an exchange (Remez) iteration in
50-digit arithmetic to the least maximum relative error of sin and cos. Prints
each fit's error and its coefficients as the nearest doubles, lowest first.
Needs mpmath (`pip install mpmath`); runs in a few seconds.
"""
import mpmath as mp

mp.mp.dps = 50


def remez(target, weight, a, b, degree, iterations=12, grid_points=600):
    """p of the degree minimising max |weight(z) (p(z) - target(z))| on [a, b]."""
    n = degree + 2
    nodes = [(a + b) / 2 - (b - a) / 2 * mp.cos(mp.pi * i / (n - 1)) for i in range(n)]
    for _ in range(iterations):
        # p(x_i) - target(x_i) = (-1)^i E / weight(x_i) at the n nodes.
        A = mp.matrix(n, n)
        rhs = mp.matrix(n, 1)
        for i, x in enumerate(nodes):
            for j in range(degree + 1):
                A[i, j] = x**j
            A[i, degree + 1] = (-1) ** i / weight(x)
            rhs[i] = target(x)
        solution = mp.lu_solve(A, rhs)
        coefficients = [solution[j] for j in range(degree + 1)]

        def error(x):
            return weight(x) * (mp.polyval(coefficients[::-1], x) - target(x))

        # The error's extrema on a Chebyshev grid, refined by golden sections.
        grid = [a + (b - a) * (1 - mp.cos(mp.pi * i / grid_points)) / 2 for i in range(grid_points + 1)]
        values = [error(x) for x in grid]
        peaks = [0] + [i for i in range(1, grid_points)
                       if abs(values[i]) >= abs(values[i - 1]) and abs(values[i]) >= abs(values[i + 1])]
        peaks.append(grid_points)
        extrema = []
        for i in peaks:
            if 0 < i < grid_points:
                lo, hi = grid[i - 1], grid[i + 1]
                for _ in range(60):
                    m1, m2 = lo + (hi - lo) * 0.382, lo + (hi - lo) * 0.618
                    if abs(error(m1)) > abs(error(m2)):
                        hi = m2
                    else:
                        lo = m1
                extrema.append((lo + hi) / 2)
            else:
                extrema.append(grid[i])
        # Keep one extremum of each sign in turn, the largest, n of them.
        chosen = []
        for x in extrema:
            if chosen and mp.sign(error(chosen[-1])) == mp.sign(error(x)):
                if abs(error(x)) > abs(error(chosen[-1])):
                    chosen[-1] = x
            else:
                chosen.append(x)
        while len(chosen) > n:
            if abs(error(chosen[0])) < abs(error(chosen[-1])):
                chosen.pop(0)
            else:
                chosen.pop()
        nodes = chosen
    largest = max(abs(v) for v in values)
    return coefficients, largest


def sin_target(z):
    r = mp.sqrt(z)
    return (mp.sin(r) - r) / r**3


def sin_weight(z):  # the error of S times this is the relative error of sin
    r = mp.sqrt(z)
    return r**3 / mp.sin(r)


def cos_target(z):
    r = mp.sqrt(z)
    return (mp.cos(r) - 1 + z / 2) / z**2


def cos_weight(z):
    r = mp.sqrt(z)
    return z**2 / mp.cos(r)


def main():
    bound = mp.mpf("0.7854") ** 2
    low = bound * mp.mpf("1e-8")  # the weights vanish at 0
    for name, target, weight in (("kSin", sin_target, sin_weight), ("kCos", cos_target, cos_weight)):
        coefficients, largest = remez(target, weight, low, bound, 5)
        print(f"// {name}: relative error {mp.nstr(largest, 3)}")
        print(f"constexpr double {name}[] = {{" + ", ".join(float(c).hex() for c in coefficients) + "};")


if __name__ == "__main__":
    main()
