# Bash completion for textcrypt(1): the commands, each command's options, and
# what an option's value can be (a file, an exported variable, "keep", a text
# rule); input
# files elsewhere. Installed as "textcrypt" where bash-completion loads it
# when the command is first completed; it can also be sourced on its own.

# Files matching $cur, with bash-completion's helper when it is loaded.
_textcrypt_files()
{
    if declare -F _filedir >/dev/null; then
        _filedir
    else
        compopt -o filenames 2>/dev/null
        mapfile -t COMPREPLY < <(compgen -f -- "$cur")
    fi
}

_textcrypt()
{
    local cur=${COMP_WORDS[COMP_CWORD]} prev=''
    ((COMP_CWORD > 0)) && prev=${COMP_WORDS[COMP_CWORD - 1]}
    # Bash splits --option=value at the "=".
    if [[ $cur == = ]]; then
        cur=
    elif [[ $prev == = ]] && ((COMP_CWORD > 1)); then
        prev=${COMP_WORDS[COMP_CWORD - 2]}
    fi

    local command='' i
    for ((i = 1; i < COMP_CWORD; i++)); do
        case ${COMP_WORDS[i]} in
        encrypt | decrypt | rekey | reseal | recover)
            command=${COMP_WORDS[i]}
            break
            ;;
        esac
    done
    if [[ -z $command ]]; then
        if [[ $cur == -* ]]; then
            mapfile -t COMPREPLY < <(compgen -W '-h --help --version' -- "$cur")
        else
            mapfile -t COMPREPLY < <(compgen -W 'encrypt decrypt rekey reseal recover' -- "$cur")
        fi
        return
    fi

    case $prev in
    --passphrase-file | --new-passphrase-file | --key-file | -o | --output | --state | --wordlist | \
        -R | --recipients-file)
        _textcrypt_files
        return
        ;;
    --passphrase-env | --new-passphrase-env | --key-env)
        # The tool reads the environment: exported variables only.
        mapfile -t COMPREPLY < <(compgen -e -- "$cur")
        return
        ;;
    --empty)
        mapfile -t COMPREPLY < <(compgen -W 'keep' -- "$cur")
        return
        ;;
    --text)
        mapfile -t COMPREPLY < <(compgen -W 'ascii bytes' -- "$cur")
        return
        ;;
    --passphrase-fd | --new-passphrase-fd | --key-fd | -j | --jobs | -c | --column | -d | \
        --delimiter | --shard | -r | --recipient)
        # A number, a column, a byte, a shard or a key: nothing to offer.
        COMPREPLY=()
        return
        ;;
    esac

    if [[ $cur == -* ]]; then
        local options='-h --help --passphrase-file --passphrase-fd --passphrase-env
            --key-file --key-fd --key-env
            --allow-empty-passphrase --batch
            --raw -0 --null --lines --csv -c --column --no-header -d --delimiter -j --jobs
            --keep-going --empty --progress -q --quiet -o --output'
        case $command in
        recover)
            options='-h --help --key-file --key-fd --key-env -0 --null --lines --csv -c --column
                --no-header -d --delimiter --shard --state --text --wordlist -j --jobs
                --progress -q --quiet -o --output'
            ;;
        encrypt) options+=' --one-line' ;;
        decrypt) options+=' --lenient' ;;
        reseal) options+=' --lenient -r --recipient -R --recipients-file -a --armor' ;;
        rekey)
            options+=' --lenient --one-line --new-passphrase-file --new-passphrase-fd
                --new-passphrase-env'
            ;;
        esac
        mapfile -t COMPREPLY < <(compgen -W "$options" -- "$cur")
        return
    fi
    _textcrypt_files
}

complete -F _textcrypt textcrypt
