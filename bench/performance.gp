# Plot of the benchmark's figures on all CPUs:
#   gnuplot -e "data='...'; out='...'" bench/performance.gp
# Columns of the data (see process_bench.cpp): 1 n, 2 tripart on random 1..10^6,
# 3 tripart on random 32-bit, 4 tripart on the slowest class timed at n,
# 5 the reference on random 32-bit, 6 the floor, 7 the statically linked floor.
set terminal svg size 900,640 dynamic font "sans,12" background rgb "white"
set output out
set title "tripart against the exhaustive reference (whole process, median, all CPUs)"
set xlabel "number of values n"
set ylabel "wall time (ms)"
set logscale y
set format y "10^{%L}"
# Below the plot, where it cannot cover a point.
set key below box maxcols 2
set grid ytics mytics xtics
set xtics 1
set datafile missing "nan"
set style data linespoints
plot data using 1:3 title "tripart, random 32-bit" lw 2 pt 7 lc rgb "#1f77b4", \
     data using 1:2 title "tripart, random 1..10^6" lw 1 pt 6 lc rgb "#17becf", \
     data using 1:4 title "tripart, slowest class timed at n" lw 2 pt 9 lc rgb "#9467bd", \
     data using 1:5 title "reference, random 32-bit" lw 2 pt 5 lc rgb "#d62728", \
     data using 1:6 title "floor (start-up and reading)" lw 2 dt 2 pt 0 lc rgb "#7f7f7f", \
     data using 1:7 title "floor, statically linked" lw 2 dt 3 pt 0 lc rgb "#bcbd22"
