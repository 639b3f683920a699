# Bash completion for zoqain: commands, then each command's options, then
# file names (sound files for the reading commands).
_zoqain()
{
    local cur prev words cword
    _init_completion || return

    local commands="blocks convert decode info devices listen record play repair help"
    if [[ $cword -eq 1 ]]; then
        COMPREPLY=($(compgen -W "$commands --help --version -V" -- "$cur"))
        return
    fi

    local command=${words[1]} options=""
    case $command in
        blocks) options="--ms --channel --offset --count --csv --summary --raw --svg --width --from --to --help" ;;
        convert|play) options="--ms --channel --help" ;;
        decode) options="--channel --help" ;;
        info) options="--channel --csv --help" ;;
        devices|repair) options="--help" ;;
        listen|record) options="--rate --ms --seconds --help" ;;
        help)
            [[ $cword -eq 2 ]] && COMPREPLY=($(compgen -W "${commands% help}" -- "$cur"))
            return
            ;;
        *) return ;;
    esac

    case $prev in
        --rate)
            local rates=${ZOQAIN_WAVE_RATES:-8000,11025,16000,22050,32000,44100,48000}
            COMPREPLY=($(compgen -W "${rates//,/ }" -- "$cur"))
            return
            ;;
        --ms|--offset|--count|--seconds|--width|--from|--to|--channel)
            return
            ;;
        --raw|--svg)
            _filedir
            return
            ;;
    esac

    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "$options" -- "$cur"))
        return
    fi
    case $command in
        blocks|convert|decode|info|play) _filedir '@(wav|WAV|sph|SPH|wv1|wv2)' ;;
        record|repair) _filedir '@(wav|WAV)' ;;
    esac
}
complete -F _zoqain zoqain
