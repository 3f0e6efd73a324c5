#!/usr/bin/env python3
"""Writes the sample inputs the profile-guided build trains on, into
pgo/inputs/: lists of 7 to 26 values from the input classes the benchmark
times (small, wide, crowded near one magnitude or near the ends of the 32-bit
range, a few large among small, powers of two, superincreasing, mixed
magnitudes, equal, zero, a few repeated values), drawn from a fixed seed of
their own, so that no list is one the benchmark times.

    python3 pgo/make_inputs.py
"""
import pathlib
import random

R = random.Random(20270102)


def values(name, n):
    r = R
    if name == 'small':
        return [r.randint(-1000, 1000) for _ in range(n)]
    if name == 'million':
        return [r.randint(1, 10**6) for _ in range(n)]
    if name == 'wide':
        return [r.randint(-2**31, 2**31 - 1) for _ in range(n)]
    if name == 'band':
        return [r.randint(10**9, 10**9 + 3 * 10**7) for _ in range(n)]
    if name == 'top':
        return [2**31 - 1 - r.randint(0, 10**6) for _ in range(n)]
    if name == 'bottom':
        return [-2**31 + r.randint(0, 10**6) for _ in range(n)]
    if name == 'twolarge':
        v = [r.randint(1, 10**6) for _ in range(n)]
        v[1] = 2**31 - 1 - r.randint(0, 1000)
        v[n - 2] = 2**31 - 1 - r.randint(0, 1000)
        return v
    if name == 'onelarge':
        v = [r.randint(1, 2**20) for _ in range(n)]
        v[n // 2] = 2**31 - 1 - r.randint(0, 1000)
        return v
    if name == 'pow2':
        return [2**r.randint(0, 30) for _ in range(n)]
    if name == 'superinc':
        v = []
        total = 0
        for _ in range(n):
            x = total + r.randint(1, 3)
            v.append(x)
            total += x
        return [min(x, 2**31 - 1) for x in v]
    if name == 'twomag':
        return [r.choice([r.randint(1, 1000), 10**8 + r.randint(0, 10**5)]) for _ in range(n)]
    if name == 'threemag':
        return [r.choice([r.randint(1, 1000), 10**6 + r.randint(0, 1000), 10**9 + r.randint(0, 10**6)])
                for _ in range(n)]
    if name == 'equal':
        return [r.randint(1, 10**9)] * n
    if name == 'zero':
        return [0] * n
    if name == 'fewvalues':
        return [r.choice([3, 7, 11, -5]) for _ in range(n)]
    raise ValueError(name)


def write(out, name, n):
    (out / f'{name}_{n}.txt').write_text(f"{n}\n{' '.join(map(str, values(name, n)))}\n")


def main():
    out = pathlib.Path(__file__).resolve().parent / 'inputs'
    out.mkdir(exist_ok=True)
    names = ['small', 'million', 'wide', 'band', 'top', 'bottom', 'twolarge', 'onelarge', 'pow2', 'superinc',
             'twomag', 'threemag', 'equal', 'zero', 'fewvalues']
    for name in names:
        for n in (7, 14, 18, 19, 20, 23):
            write(out, name, n)
    for name in ('million', 'band', 'top', 'small'):
        write(out, name, 26)


if __name__ == '__main__':
    main()
