#!/bin/sh
# one-cpu.sh INDEX PROGRAM [ARGUMENTS...]
# Runs the program held to one of the processors this process may run on, the INDEX-th of them
# (counted round), as on a machine of one processor: the program's thread pool, sized to the
# processors it may use, has one thread. Tests run side by side with consecutive indexes are held
# to different processors.
index=$1
shift
allowed=$(sed -n 's/^Cpus_allowed_list:[[:space:]]*//p' /proc/self/status)
cpus=
for range in $(echo "$allowed" | tr ',' ' '); do
    cpu=${range%-*}
    last=${range#*-}
    while [ "$cpu" -le "$last" ]; do
        cpus="$cpus $cpu"
        cpu=$((cpu + 1))
    done
done
cpu=$(echo $cpus | awk -v n="$index" '{ print $(n % NF + 1) }')
exec taskset -c "$cpu" "$@"
