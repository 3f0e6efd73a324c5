# Plot of the benchmark's table: gnuplot -e "data='...'; out='...'" bench/performance.gp
set terminal svg size 900,560 dynamic font "sans,12" background rgb "white"
set output out
set title "tripart against the exhaustive reference (whole process, median)"
set xlabel "number of values n"
set ylabel "wall time (ms)"
set logscale y
set format y "10^{%L}"
set key top left box opaque
set grid ytics mytics xtics
set xtics 1
set style data linespoints
plot data using 1:3 title "tripart, random 32-bit" lw 2 pt 7 lc rgb "#1f77b4", \
     data using 1:2 title "tripart, random 1..10^6" lw 1 pt 6 lc rgb "#17becf", \
     data using 1:4 title "tripart, random -1000..1000" lw 1 pt 4 lc rgb "#2ca02c", \
     data using 1:5 title "tripart, all equal" lw 1 pt 2 lc rgb "#9467bd", \
     data using 1:17 title "reference, random 32-bit" lw 2 pt 5 lc rgb "#d62728", \
     data using 1:19 title "reference, all equal" lw 1 pt 3 lc rgb "#ff7f0e", \
     data using 1:30 title "floor (start-up and reading)" lw 2 dt 2 pt 0 lc rgb "#7f7f7f", \
     data using 1:31 title "floor, statically linked" lw 2 dt 3 pt 0 lc rgb "#bcbd22"
